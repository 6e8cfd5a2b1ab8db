#pragma once

#include <string>

namespace kelvara::server {

class ContestDatabase;

// Writes every stored solution to `folder` (made when missing) as one file,
// "NNNNNN-team-taskID-compiler.src" with NNNNNN its id, holding the source's bytes as
// received. Each file appears whole or not at all; a file of that name is replaced.
// Names keep only letters, digits, "-" and "_" of the ids, so that no stored text can
// lead a file out of `folder`. False with a message on the first failure; `count`
// tells how many files were written.
bool ExportSubmissions(ContestDatabase& database, const std::string& folder, int& count,
                       std::string& error);

}  // namespace kelvara::server
