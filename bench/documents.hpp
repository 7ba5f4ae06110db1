#pragma once
// The messages the micro-benchmarks read and write, shaped like what the two
// links carry: a key press with a configured key's settings, an editor's image
// update with a 100 KB data URL, and a settings object nested as deep as a
// scripted action's parameters get.

#include <string>

namespace tessaline::bench {

// A few hundred bytes of settings, with the non-ASCII text a label can hold.
inline const std::string& key_down_text() {
  static const std::string text =
      R"({"action":"com.velmora.tessaline.invoke-method","event":"keyDown",)"
      R"("context":"d2a1c8f06a4b4d3e9f1b7c5a3e2d1f0a","device":"7E4C1B2A9D8F6E5C4B3A2918",)"
      R"("payload":{"settings":{"group-id":"camera","id":"fov","type":"float","value":"60.5",)"
      R"("object":"Main Camera","component":"UnityEngine.Camera","method":"set_fieldOfView",)"
      R"("parameters":[{"type":"System.Single","value":"60"},{"type":"System.Boolean","value":"True"}],)"
      "\"label\":\"Sicht\xc3\xa4nderung \xe2\x80\x94 Kamera\","
      R"("icon":"images/camera.png","dial":false,"steps":0.25,)"
      R"("notes":"field of view on the main camera, stepped by the dial, reset by a press"},)"
      R"("coordinates":{"column":3,"row":1},"state":0,"userDesiredState":1,"isInMultiAction":false}})";
  return text;
}

// What the editor sends for a key's new image: 100 KB of base64 behind the prefix.
inline const std::string& set_image_text() {
  static const std::string text = [] {
    std::string image = "data:image/png;base64,iVBORw0KGgo";
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; image.size() < 100 * 1024; ++i)
      image += alphabet[(i * 7919 + i / 64) % 64];
    return R"({"event": "setImage", "context": null, "payload": {"group-id": "camera", "id": "fov", "image": ")" +
           image + R"("}})";
  }();
  return text;
}

// Twelve levels of objects and arrays with every kind of scalar at each level.
inline const std::string& deep_settings_text() {
  static const std::string text = [] {
    std::string inner = R"({"leaf": true, "value": "0.1"})";
    for (int level = 12; level > 0; --level) {
      const std::string n = std::to_string(level);
      inner =
          R"({"name": "level )" + n + R"(", "enabled": )" + (level % 2 ? "true" : "false") +
          R"(, "scale": 1.25, "offset": -0.001, "big": 12345678901234, "ratio": 1e-05, "none": null, )"
          R"("ids": [)" +
          n + ", " + n + "0, " + n +
          R"(00, 3.5], "tags": ["a", "b\n", "\u00e9t\u00e9"], )"
          R"("child": )" +
          inner + "}";
    }
    return R"({"event":"didReceiveSettings","context":"d2a1c8f06a4b4d3e9f1b7c5a3e2d1f0a",)"
           R"("payload":{"settings":)" +
           inner + "}}";
  }();
  return text;
}

}  // namespace tessaline::bench
