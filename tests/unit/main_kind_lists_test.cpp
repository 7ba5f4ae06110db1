// The four lists of action kinds agree: the kinds the plugin builds, the
// actions its manifest offers the Stream Deck application, the kinds the
// editor package runs and the kinds the property inspector has a form for.
// A new kind is its class plus one row in each list; this test ties them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "actions/kinds.hpp"
#include "json/json.hpp"
#include "main/plugin.hpp"

namespace tessaline {
namespace {

using Names = std::set<std::string>;

const std::filesystem::path kRepo = std::filesystem::path(TESSALINE_TEST_DIR).parent_path();

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text between `open` and the first `close` after it; empty when `open` is not there.
std::string block(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find(close, start + open.size());
  return text.substr(start + open.size(), end - start - open.size());
}

// Every first group of `pattern` in `text`.
std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    found.push_back((*it)[1]);
  return found;
}

Names plugin_kinds() {
  Names names;
  ActionKinds::for_each([&names]<class Kind>() { names.emplace(Kind::short_name); });
  return names;
}

// The manifest's action UUIDs, each the plugin's identifier of a kind.
Names manifest_kinds() {
  const json::Value manifest =
      json::parse(read_file(kRepo / "com.velmora.tessaline.sdPlugin" / "manifest.json"));
  const std::string prefix = get_action_name("");
  Names names;
  for (const json::Value& action : manifest.at("Actions").as_array()) {
    const std::string& uuid = action.at("UUID").as_string();
    EXPECT_EQ(uuid.rfind(prefix, 0), 0u) << uuid;
    names.insert(uuid.substr(prefix.size()));
  }
  return names;
}

// ActionRunner.Kinds, its names resolved through the constants of the same file.
Names package_kinds() {
  const std::string source =
      read_file(kRepo / "unity" / "com.velmora.tessaline" / "Editor" / "ActionRunner.cs");
  std::map<std::string, std::string> constants;
  const std::regex constant(R"re((\w+) = "([a-z-]+)")re");
  for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it)
    constants[(*it)[1]] = (*it)[2];
  Names names;
  for (const std::string& id :
       matches(block(source, "string[] Kinds = {", "};"), std::regex(R"((\w+))"))) {
    EXPECT_EQ(constants.count(id), 1u) << id << " is no constant of ActionRunner";
    names.insert(constants[id]);
  }
  return names;
}

// The manifest's name of each kind ("Set Field or Property"), by the kind's short name.
std::map<std::string, std::string> manifest_display_names() {
  const json::Value manifest =
      json::parse(read_file(kRepo / "com.velmora.tessaline.sdPlugin" / "manifest.json"));
  const std::string prefix = get_action_name("");
  std::map<std::string, std::string> names;
  for (const json::Value& action : manifest.at("Actions").as_array())
    names[action.at("UUID").as_string().substr(prefix.size())] = action.at("Name").as_string();
  return names;
}

// ActionRunner.KindNames paired with ActionRunner.Kinds in order, as the package's
// console warnings name each kind.
std::map<std::string, std::string> package_display_names() {
  const std::string source =
      read_file(kRepo / "unity" / "com.velmora.tessaline" / "Editor" / "ActionRunner.cs");
  std::map<std::string, std::string> constants;
  const std::regex constant(R"re((\w+) = "([a-z-]+)")re");
  for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it)
    constants[(*it)[1]] = (*it)[2];
  const auto ids = matches(block(source, "string[] Kinds = {", "};"), std::regex(R"((\w+))"));
  const auto shown =
      matches(block(source, "string[] KindNames =", "};"), std::regex(R"re("([^"]+)")re"));
  EXPECT_EQ(ids.size(), shown.size()) << "ActionRunner.KindNames has one name for each of Kinds";
  std::map<std::string, std::string> names;
  for (std::size_t i = 0; i < ids.size() && i < shown.size(); ++i)
    names[constants[ids[i]]] = shown[i];
  return names;
}

// The top-level keys of the inspector's KINDS object.
Names inspector_kinds() {
  const std::string source =
      read_file(kRepo / "com.velmora.tessaline.sdPlugin" / "pi" / "settings.js");
  const auto keys = matches(block(source, "const KINDS = {", "\n  };"),
                            std::regex(R"re(\n    '?([a-z-]+)'?: \{)re"));
  return Names(keys.begin(), keys.end());
}

TEST(KindLists, ThePluginTheManifestThePackageAndTheInspectorNameTheSameKinds) {
  const Names kinds = plugin_kinds();
  ASSERT_EQ(kinds.size(), 7u);
  EXPECT_EQ(manifest_kinds(), kinds);
  EXPECT_EQ(package_kinds(), kinds);
  EXPECT_EQ(inspector_kinds(), kinds);
}

TEST(KindLists, ThePackageNamesEachKindAsTheManifestDoes) {
  EXPECT_EQ(package_display_names(), manifest_display_names());
}

}  // namespace
}  // namespace tessaline
