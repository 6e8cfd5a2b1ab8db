#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kelvara {
class Dialog;
}

// Every dialog of the window program with sample contents.

namespace kelvara::gallery {

struct Exhibit {
    const char* name;
    std::function<std::unique_ptr<Dialog>()> make;
    bool modeless = false;
};

const std::vector<Exhibit>& Exhibits();
// Photographs every dialog into FOLDER/NAME.png; false when one cannot be written.
bool GrabDialogs(const QString& folder);

}  // namespace kelvara::gallery
