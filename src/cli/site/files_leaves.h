#pragma once
// The leaves of the `files` group that have no header of their own (list, edit, delete):
// the options each binds its flags to and its declaration. Each is declared once, in the
// file that runs it; the group's table (files.cpp) instantiates the frame over each, so
// their options are complete here. push and get are declared in their own headers.
#include <string>

#include "cli/leaf.h"

namespace zarnik::cli::site {

struct FilesListOptions {
    std::string kindFlag;
    bool json = false;
    std::string kind{};  // the checked --kind: "", "template" or "static"
};

struct FilesEditOptions {
    std::string kindFlag;
    std::string oldText;
    std::string newText;
    bool all = false;
};

struct FilesDeleteOptions {
    std::string kindFlag;
    bool publish = false;
};

extern const LeafSpec<FilesListOptions> kFilesList;
extern const LeafSpec<FilesEditOptions> kFilesEdit;
extern const LeafSpec<FilesDeleteOptions> kFilesDelete;

}  // namespace zarnik::cli::site
