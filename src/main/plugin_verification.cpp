#include "main/plugin_verification.hpp"

#include <fstream>
#include <string>
#include <system_error>

#include "log/log.hpp"
#include "main/editor_sink.hpp"
#include "main/plugin.hpp"
#include "main/user_folder.hpp"

namespace tessaline {
namespace {

template <class... Parts>
void refuse(const Parts&... why) {
  log::root().warning("verifyPlugin dropped: ", why...);
}

// The file's text, or nothing after one WARNING.
std::optional<std::string> read_proof_file(const std::filesystem::path& folder,
                                           const std::string& name) {
  const std::filesystem::path path = folder / name;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    refuse("the file ", name, " does not exist");
    return std::nullopt;
  }
  // Opening a FIFO would wait for a writer, and a folder reads as nothing.
  if (!std::filesystem::is_regular_file(status)) {
    refuse("the file ", name, " is not a plain file");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(detail::max_proof_file_size + 1, '\0');
  if (in) in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!in && !in.eof()) {
    refuse("the file ", name, " cannot be read");
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > detail::max_proof_file_size) {
    refuse("the file ", name, " is larger than ", std::to_string(detail::max_proof_file_size),
           " bytes");
    return std::nullopt;
  }
  return text;
}

}  // namespace

namespace detail {

bool is_proof_file_name(std::string_view name) {
  if (name.size() != 32) return false;
  for (const char c : name) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

void verify_plugin(Plugin& plugin, const UnityResponseData& data,
                   const std::optional<std::filesystem::path>& folder) {
  if (!data.payload.is_object()) return refuse("the payload is not an object");
  const json::Value* file = data.payload.find("file");
  if (!file) return refuse("the payload has no \"file\"");
  if (!file->is_string() || !is_proof_file_name(file->as_string())) {
    return refuse("\"file\" is not a name of 32 hexadecimal digits");
  }
  if (!folder)
    return refuse("no user folder: the environment variable it is built from is not set");
  auto nonce = read_proof_file(*folder, file->as_string());
  if (!nonce) return;
  EditorSink* editors = plugin.editors();
  if (!editors) return;
  json::Object settings{{"file", *file}, {"nonce", json::Value(std::move(*nonce))}};
  editors->send("plugin-verified", nullptr, json::Value(std::move(settings)), json::Value(0));
}

}  // namespace detail

void on_verify_plugin(Plugin& plugin, const UnityResponseData& data) {
  detail::verify_plugin(plugin, data, user_folder());
}

}  // namespace tessaline
