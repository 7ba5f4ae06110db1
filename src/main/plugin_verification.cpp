/*
 * Answers an editor's request for proof with a message to that editor alone. The request and the
 * folder are checked first, then the connection's two ends are fetched, the named file is read,
 * and the answer is computed from the file's bytes, its name and those ends. A refused step logs
 * one warning and stops.
 */
#include "main/plugin_verification.hpp"

#include <string>

#include "crypto/proof.hpp"
#include "log/log.hpp"
#include "main/plugin.hpp"
#include "main/proof_file.hpp"
#include "main/user_folder.hpp"

namespace tessaline {
namespace {

template <class... Parts>
void refuse(const Parts&... why) {
  log::root().warning("provePlugin dropped: ", why...);
}

}  // namespace

namespace detail {

void prove_plugin(Plugin& plugin, EditorId editor, const UnityResponseData& data,
                  const std::optional<std::filesystem::path>& folder) {
  if (!data.payload.is_object()) return refuse("the payload is not an object");
  const json::Value* file = data.payload.find("file");
  if (!file) return refuse("the payload has no \"file\"");
  if (!file->is_string() || !is_proof_file_name(file->as_string())) {
    return refuse("\"file\" is not a name of 32 hexadecimal digits");
  }
  if (!folder)
    return refuse("no user folder: the environment variable it is built from is not set");
  EditorSink* editors = plugin.editors();
  // With no editor endpoint there is nobody to answer, so this exit logs nothing.
  if (!editors) return;
  // Taken before the file is read: a connection already gone is not answered at all.
  const std::optional<EditorEnds> ends = editors->ends(editor);
  if (!ends) return refuse("the connection's ends are not both on 127.0.0.1");
  const ProofFileRead read = read_proof_file(*folder, file->as_string());
  if (!read.bytes) return refuse(read.problem);
  // The client end goes before the server end. The self-test computes its expected value in the
  // same order, so swapping them here alone would break the match.
  const std::string answer = crypto::proof_answer(crypto::Prover::plugin, *read.bytes,
                                                  file->as_string(), ends->client, ends->server);
  json::Object settings{{"file", *file}, {"answer", json::Value(answer)}};
  editors->send_to(editor, "plugin-proof", nullptr, json::Value(std::move(settings)),
                   json::Value(0));
}

}  // namespace detail

void on_prove_plugin(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  detail::prove_plugin(plugin, editor, data, user_folder());
}

}  // namespace tessaline
