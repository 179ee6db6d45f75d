// Binding names as the configuration gives them, one a line: key names,
// aliases ("alias NAME TARGET"), device buttons and axes, each parsed and its
// display name made again.
#include <cstring>

#include "fuzz_support.h"
#include "platform/bindings.h"
#include "platform/test_backend.h"
#include "platform/window.h"

// Runs each input line through the binding and axis parsers against one window whose keys and
// devices are fixed. The window is opened once in fuzz_init and shared by all inputs. Only the
// aliases change from line to line, so they are reset before and after each input and none carries
// over.
static ravn_window *window;

void fuzz_init() {
  ravn_test_backend_install();
  window = ravn_open_gl_window("fuzz", 640, 480, 32, 0, 16, 0, 0);
  ravn_test_set_key_name(0x1e, "A");
  ravn_test_set_key_name(0x39, "Space");
  // The seeds write this device as PadOne, without the dot and the space. Their button 11 and axis
  // 3 are one below the 12 and 4 given here.
  ravn_test_add_device(window, "Pad. One", 12, 4);
  ravn_test_add_device(window, "Joystick1", 256, 2);
}

void fuzz_seeds(fuzz_seed_list &seeds) {
  seeds.push_back({"names", "A\nSpace\nLeft\nKeypad 7\nMouse button 2\nJoystick1.key[3]\nJoystick1 button 255\n"
                            "PadOne button 11\nJoystick1.axis[1]\nPadOne axis 3\n"});
  seeds.push_back({"aliases", "alias throttle Joystick1 button 4\nalias steer PadOne.axis[0]\nthrottle\nsteer\n"});
}

void fuzz_one(const uint8_t *data, size_t size) {
  ravn_alias_reset();
  for (const std::string &line : fuzz_lines(data, size)) {
    if (line.rfind("alias ", 0) == 0) {
      std::string rest = line.substr(6);
      // The split is at the first space only, since a target may hold spaces: "throttle Joystick1
      // button 4" gives the name "throttle" and the target "Joystick1 button 4".
      size_t space = rest.find(' ');
      if (space != std::string::npos)
        ravn_alias_add(rest.substr(0, space).c_str(), rest.c_str() + space + 1);
      // An alias line without a target adds nothing and is not tried as a binding either.
      continue;
    }
    int code = 0;
    if (ravn_parse_binding(window, &code, line.c_str()))
      ravn_binding_name(window, code);
    // The same line is tried as an axis whether or not it parsed as a binding.
    ravn_close_axis(ravn_open_axis(window, line.c_str()));
  }
  ravn_alias_reset();
}
