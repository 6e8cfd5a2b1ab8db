// kelvara: the contestants' window. Reads ini.txt from the working directory; an optional
// argument names a source file to open.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Kelvara.h"
#include "app/MainFrm.h"
#include "platform/DisplayCheck.h"

int main(int argc, char** argv) {
    std::string why;
    if (!kelvara::DisplayAvailable(why)) {
        std::fprintf(stderr, "kelvara: %s\n", why.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    kelvara::CKelvaraApp app;
    if (!app.InitInstance(QApplication::arguments().mid(1))) return 1;
    // The log window may still be open: the program ends with its main window.
    QObject::connect(app.m_pMainWnd.get(), &kelvara::CMainFrame::Closed, &application,
                     &QApplication::quit, Qt::QueuedConnection);
    return QApplication::exec();
}
