#pragma once
// The proof files in the user folder, read and written so that nothing but a
// private folder of this user and a small plain file of this user in it can
// take part: the folder is opened without following a symbolic link and checked
// on the open handle, the file is opened relative to that handle without
// following one either (and without waiting, should it be a FIFO), and checked
// on its own open handle, so nothing can be swapped in between check and use.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// What a proof file held, or why it cannot count: `problem` is one sentence
// for the WARNING that says what is wrong and, for the folder, what to fix.
struct ProofFileRead {
  std::optional<std::string> bytes;
  std::string problem;
};

// Nothing when `folder` is a real folder (not a symbolic link) of this user that
// no one else may read, write or enter; otherwise the warning's text.
std::optional<std::string> private_folder_problem(const std::filesystem::path& folder);

// The bytes of the file `name` (32 hex digits) in the private `folder`: a plain
// file of this user, at most detail::max_proof_file_size bytes.
ProofFileRead read_proof_file(const std::filesystem::path& folder, std::string_view name);

// Creates the new file `name` in the private `folder`, readable and writable by
// this user alone from its first moment, holding `bytes`; nothing, or the
// warning's text (also when the name is taken: a proof file is never reused).
std::optional<std::string> create_proof_file(const std::filesystem::path& folder,
                                             std::string_view name, std::string_view bytes);

// Removes the file `name` of `folder` when it is there; whether it was.
bool remove_proof_file(const std::filesystem::path& folder, std::string_view name);

namespace detail {
// A larger file is not one the package wrote.
inline constexpr std::size_t max_proof_file_size = 256;
// Exactly 32 hexadecimal digits, either case: nothing that could leave the folder.
bool is_proof_file_name(std::string_view name);
// XDG_STATE_HOME as the XDG Base Directory specification lets it count: only
// an absolute path; a relative one (or an empty one) is as good as unset.
std::optional<std::string> usable_xdg_state_home(const std::optional<std::string>& value);
}  // namespace detail

}  // namespace tessaline
