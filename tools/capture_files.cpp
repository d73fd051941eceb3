// zirkulon-capture's file publishing on every system (its calls are in capture_os_*.cpp): a
// temporary beside each target, published without replacing anything, old files kept aside.
#include "tools/capture_files.h"

#include "tools/capture_os.h"

namespace {

std::string Reason(const std::string& what, SystemError error) {
  return what + ": " + SystemErrorText(error);
}

// No --force hint: forcing would not help.
std::string NotRegular(const std::string& path, const std::string& kind) {
  return path + " is " + kind + ", not a regular file; not replacing it";
}

// Why `path` was not published when something else took the name during the run.
std::string Taken(const std::string& path, bool replace) {
  const std::string why = CheckTarget(path, replace);
  return why.empty() ? path + " was made by another program meanwhile; not replacing it" : why;
}

// Renames `from` over `claim`, an empty file of this run's that holds a fresh name. Some
// filesystems (fusefat on FUSE 3) never rename over a file; there the claim goes first.
SystemError RenameOverOwnClaim(const std::string& from, const std::string& claim) {
  const SystemError error = RenameReplacing(from, claim);
  if (!AlreadyExists(error) || RemoveFile(claim) != 0) return error;
  return RenameReplacing(from, claim);
}

// Where the filesystem has no links: claims the name with an exclusive create, then renames
// the whole file over the claim, which stays this run's to remove until then.
SystemError ClaimAndRename(const std::string& temporary, const std::string& path,
                           FileChanges& changes) {
  SystemError error = CreateExclusive(path);
  if (error != 0) return error;
  changes.created_files.push_back(path);
  error = RenameReplacing(temporary, path);
  if (!AlreadyExists(error)) return error;
  // NOTE: some filesystems (fusefat on FUSE 3) never rename over a file. There the claim goes
  // first, and the name is then taken only if nobody took it in that instant.
  if ((error = RemoveFile(path)) != 0) return error;
  changes.created_files.pop_back();
  error = RenameReplacing(temporary, path);
  if (error == 0) changes.created_files.push_back(path);
  return error;
}

// Publishes `temporary` as `path` only if no such file exists; the temporary is gone after.
std::string PublishNew(const std::string& temporary, const std::string& path, bool replace,
                       FileChanges& changes) {
  SystemError error = PlaceWithoutReplacing(temporary, path);
  if (error == 0) {
    changes.created_files.push_back(path);
    return "";
  }
  if (LinksRefused(error) && (error = ClaimAndRename(temporary, path, changes)) == 0) return "";
  const std::string reason =
      AlreadyExists(error) ? Taken(path, replace) : Reason("cannot write " + path, error);
  RemoveFile(temporary);
  return reason;
}

// Publishes `temporary` as `path`, moving an existing file at `path` aside first. What is
// there is looked at again, as it may have changed since the run began; the new file then goes
// in as a new one, so that nothing made at `path` meanwhile is replaced either.
std::string PublishReplacing(const std::string& temporary, const std::string& path,
                             FileChanges& changes) {
  if (const std::string kind = UnreplaceableKind(path); !kind.empty()) {
    RemoveFile(temporary);
    return NotRegular(path, kind);
  }
  if (LookFor(path) == 0) {
    std::string kept;
    SystemError error = CreateBeside(path, Beside::KeptAside, {}, kept);
    if (error == 0) error = RenameOverOwnClaim(path, kept);
    if (error != 0) {
      if (!kept.empty()) RemoveFile(kept);
      RemoveFile(temporary);
      return Reason("cannot keep the old " + path + " aside", error);
    }
    changes.replaced_files.emplace_back(path, kept);
  }
  return PublishNew(temporary, path, true, changes);
}

}  // namespace

std::string MakeDirectories(const std::string& directory, FileChanges& changes) {
  if (directory.empty()) return "";
  SystemError error = LookFor(directory);
  if (error == 0) return "";
  if (!WorthMaking(error)) return Reason("cannot use output directory " + directory, error);
  // A device (Windows' \\.\NUL, say) is there but not as a file the system looks for.
  if (const std::string kind = UnreplaceableKind(directory); !kind.empty() && kind != "a directory")
    return "output " + directory + " is " + kind + ", not a directory";
  if (const std::size_t end = ParentEnd(directory); end != std::string::npos) {
    const std::string parent_error = MakeDirectories(directory.substr(0, end), changes);
    if (!parent_error.empty()) return parent_error;
  }
  if ((error = MakeDirectory(directory)) == 0) {
    changes.made_directories.push_back(directory);
    return "";
  }
  // Made by someone else since it was looked for: theirs, never removed on a failed run.
  if (AlreadyExists(error)) return "";
  return Reason("cannot make output directory " + directory, error);
}

std::string CheckDirectory(const std::string& directory) {
  const DirectoryLook look = LookAtDirectory(directory);
  if (look.missing != 0) return Reason("cannot use output directory " + directory, look.missing);
  if (!look.directory) return "output " + directory + " is not a directory";
  if (look.unwritable != 0) return Reason("cannot write into " + directory, look.unwritable);
  return "";
}

std::string CheckTarget(const std::string& path, bool replace) {
  if (const std::string kind = UnreplaceableKind(path); !kind.empty())
    return NotRegular(path, kind);
  if (LookFor(path) != 0) return "";
  return replace ? "" : path + " exists (use --force to overwrite)";
}

std::string PublishFile(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                        FileChanges& changes) {
  std::string temporary;
  if (const SystemError error = CreateBeside(path, Beside::Temporary, bytes, temporary))
    return Reason("cannot write " + path, error);
  return replace ? PublishReplacing(temporary, path, changes)
                 : PublishNew(temporary, path, false, changes);
}

void UndoChanges(FileChanges& changes) {
  for (const std::string& path : changes.created_files) RemoveFile(path);
  for (const auto& [path, kept] : changes.replaced_files) RenameReplacing(kept, path);
  for (auto it = changes.made_directories.rbegin(); it != changes.made_directories.rend(); ++it)
    RemoveEmptyDirectory(*it);
  changes = {};
}

void KeepChanges(FileChanges& changes) {
  for (const auto& pair : changes.replaced_files) RemoveFile(pair.second);
  changes = {};
}
