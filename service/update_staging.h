// Taking over an update folder that the user's application prepared, before
// anything in it runs with administrator rights. The folder lies where every
// program of that user can write (TEMP), so its files are copied into a fresh
// folder that only administrators can change (Linux: only the caller), and
// only the copy is ever run. Links are refused rather than followed: they
// would let those programs point the copy at files of their choosing.
#pragma once

#include <filesystem>
#include <string>

namespace corvane {

struct StagedUpdate {
    std::filesystem::path folder;  // the copy; empty when refused
    std::string error;             // why it was refused
};

// Creates a new folder with a unique name in `parent` (Windows: a DACL of
// SYSTEM and Administrators only, not inherited; Linux: mode 0700) and
// copies the folders and plain files of `source` into it. A link, junction,
// hard-linked file or any other kind of entry anywhere in `source`, or
// `source` itself being one, refuses the whole copy and leaves nothing
// staged. On success the source folder is removed, again without following
// links.
StagedUpdate stageUpdateFolder(const std::filesystem::path& source,
                               const std::filesystem::path& parent);

}  // namespace corvane
