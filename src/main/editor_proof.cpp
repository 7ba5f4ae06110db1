/*
 * Runs a challenge that an editor must answer before it is marked as proved. prove_editor writes a
 * random nonce to a randomly named file, stores the challenge in the editor's state with a timer,
 * and sends only the file's name. on_editor_proof then compares the answer with one computed from
 * the nonce, the file name and the connection's two ends. An answer, the timer or the end of the
 * connection closes the challenge through drop_challenge, which also removes the file.
 */
#include "main/editor_proof.hpp"

#include <string>

#include "crypto/proof.hpp"
#include "log/log.hpp"
#include "main/platform.hpp"
#include "main/plugin.hpp"
#include "main/proof_file.hpp"
#include "main/user_folder.hpp"

namespace tessaline {
namespace {

template <class... Parts>
void refuse_question(const Parts&... why) {
  log::root().warning("proveEditor dropped: ", why...);
}

template <class... Parts>
void refuse_answer(const Parts&... why) {
  log::root().warning("editorProof dropped: ", why...);
}

// The question's file once the deadline has passed; the connection stays unproved.
void expire(Plugin& plugin, EditorId editor, const std::string& file) {
  EditorState* state = plugin.editor_states().find(editor);
  // The file name identifies the question, so a timer whose question is already settled does
  // nothing.
  if (!state || !state->challenge || state->challenge->file != file) return;
  drop_challenge(*state);
  log::root().info("editor ", std::to_string(editor), " did not answer its proof in time");
}

// The pointer refers into the payload and is valid only as long as the payload is.
const std::string* text_member(const json::Value& payload, std::string_view name) {
  const json::Value* member = payload.find(name);
  return member && member->is_string() ? &member->as_string() : nullptr;
}

}  // namespace

void drop_challenge(EditorState& state) {
  if (!state.challenge) return;
  // Must precede the reset, which destroys the folder and file name used here. The reset also
  // destroys the timer, which cancels a pending wait.
  remove_proof_file(state.challenge->folder, state.challenge->file);
  state.challenge.reset();
}

namespace detail {

std::optional<std::string> random_hex_128() {
  unsigned char bytes[16];
  if (!platform::random_bytes(bytes, sizeof bytes)) return std::nullopt;
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (const unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7", so 16 bytes give 32 digits.
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

void prove_editor(Plugin& plugin, EditorId editor,
                  const std::optional<std::filesystem::path>& folder) {
  EditorSink* editors = plugin.editors();
  if (!editors) return;
  EditorState& state = plugin.editor_states().at(editor);
  if (state.challenged) {
    log::root().debug("proveEditor dropped: editor ", std::to_string(editor),
                      " was asked already on this connection");
    return;
  }
  if (!folder)
    return refuse_question("no user folder: the environment variable it is built from is not set");
  if (!editors->ends(editor))
    return refuse_question("the connection's ends are not both on 127.0.0.1");
  const auto file = random_hex_128();
  const auto nonce = random_hex_128();
  if (!file || !nonce) return refuse_question("the system's random source gave nothing");
  if (auto problem = create_proof_file(*folder, *file, *nonce)) return refuse_question(*problem);
  // Set only once the file exists, so a request refused above may be repeated. It is not cleared
  // when the challenge ends, which limits a connection to one question.
  state.challenged = true;
  EditorChallenge challenge{*folder, *file, *nonce, plugin.now() + kEditorProofDeadline,
                            std::make_unique<boost::asio::steady_timer>(plugin.loop())};
  challenge.timer->expires_after(kEditorProofDeadline);
  // The name is copied because `file` is gone when the wait ends; the plugin is held by reference
  // and must outlive the timer. A cancelled wait arrives with an error code and is ignored.
  challenge.timer->async_wait([&plugin, editor, name = *file](const boost::system::error_code& ec) {
    if (!ec) expire(plugin, editor, name);
  });
  // Stored before the message goes out, so that the question is on record when an answer comes.
  state.challenge = std::move(challenge);
  editors->send_to(editor, "prove-editor", nullptr,
                   json::Value(json::Object{{"file", json::Value(*file)}}), json::Value(0));
}

}  // namespace detail

void on_prove_editor(Plugin& plugin, EditorId editor, const UnityResponseData& /*data*/) {
  detail::prove_editor(plugin, editor, user_folder());
}

void on_editor_proof(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  if (!data.payload.is_object()) return refuse_answer("the payload is not an object");
  const std::string* file = text_member(data.payload, "file");
  const std::string* answer = text_member(data.payload, "answer");
  if (!file || !answer) return refuse_answer("\"file\" and \"answer\" must both be text");
  EditorState* state = plugin.editor_states().find(editor);
  // A wrong file name leaves the open question standing, with its file and its deadline.
  if (!state || !state->challenge || state->challenge->file != *file)
    return refuse_answer("no question to this connection names that file");
  // The first answer for the file settles it: the question is gone either way.
  const std::string nonce = state->challenge->nonce;
  // Checked here as well as by the timer, whose handler may run after an answer that is already
  // late. An answer at exactly 10 s still counts. The nonce is copied above because dropping the
  // challenge destroys it.
  const bool late = plugin.now() > state->challenge->deadline;
  drop_challenge(*state);
  if (late)
    return refuse_answer("it came after ", std::to_string(kEditorProofDeadline.count()), " s");
  EditorSink* editors = plugin.editors();
  // Looked up again now, because the expected answer depends on both ends of the connection.
  const std::optional<EditorEnds> ends = editors ? editors->ends(editor) : std::nullopt;
  if (!ends) return refuse_answer("the connection's ends are not both on 127.0.0.1");
  if (*answer !=
      crypto::proof_answer(crypto::Prover::editor, nonce, *file, ends->client, ends->server))
    return refuse_answer("the answer is wrong; editor ", std::to_string(editor),
                         " stays unproved on this connection");
  state->proved = true;
  log::root().info("editor ", std::to_string(editor), " proved that it runs as this user");
}

}  // namespace tessaline
