// The window's icon and its failure path: with no usable display the program says why on
// standard error and exits 0, with or without the server beside it.
#include "app/gui/window.hpp"

#include <gtest/gtest.h>

#include "app/child.hpp"

namespace {

TEST(Window, IconIsDrawnAt256Square) {
  const auto px = pixoria::gui::icon_pixels();
  ASSERT_EQ(px.size(), 256u * 256u * 4u);
  EXPECT_EQ(px[3], 0);  // rounded corner: transparent
  const size_t centre = (128u * 256u + 128u) * 4u;
  EXPECT_EQ(px[centre + 3], 255);
}

TEST(Window, ClicksAreCountedFromTheServersTimes) {
  using pixoria::gui::ClickPress;
  struct Case {
    std::vector<ClickPress> presses;
    std::vector<int> counts;
  };
  const std::vector<Case> cases = {
      {{{1000, 10, 10}, {1005, 10, 10}}, {1, 2}},               // 5 ms apart: double
      {{{1000, 10, 10}, {1300, 16, 4}}, {1, 2}},                // at the limits
      {{{1000, 10, 10}, {1301, 10, 10}}, {1, 1}},               // too slow
      {{{1000, 10, 10}, {1100, 17, 10}}, {1, 1}},               // moved too far
      {{{1000, 0, 0}, {1100, 0, 0}, {1200, 0, 0}}, {1, 2, 3}},  // triple
      {{{4294967200u, 5, 5}, {4, 5, 5}}, {1, 2}},               // the server's clock wraps
  };
  for (const Case& c : cases) {
    pixoria::gui::ClickState state;
    std::vector<int> got;
    for (const ClickPress& p : c.presses) got.push_back(pixoria::gui::count_click(state, p));
    EXPECT_EQ(got, c.counts) << c.presses.back().time_ms;
  }
}

TEST(Window, FailureTextNamesTheNeed) {
  EXPECT_EQ(pixoria::gui::window_failure_text("pas de GL"),
            "La fenêtre n'a pas pu s'ouvrir : pas de GL\n\nLe studio demande OpenGL 2.0 ou plus "
            "(pilote de la carte graphique à jour).");
}

TEST(Window, NoDisplayReportsOnStandardErrorAndExitsZero) {
  // Where no display can be used the window's line on standard error says why: no display named
  // at all (where SDL would fall back to a driver that shows nothing), a named display that
  // cannot be reached (nothing listens at :987, nor at that Wayland socket), and a video driver
  // that cannot start, as on a machine whose graphics are broken.
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> said;  // each in the window's line
  };
  const std::string unreached = "fenêtre : impossible d'ouvrir l'écran « ";
  const std::vector<Case> cases = {
      {{"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"},
       {"fenêtre : aucun écran disponible (ni DISPLAY ni WAYLAND_DISPLAY) : le pilote vidéo « "}},
      {{"SDL_VIDEODRIVER", "DISPLAY=:987", "WAYLAND_DISPLAY"}, {unreached + ":987 » : "}},
      {{"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY=pixoria-nulle-part"},
       {unreached + "pixoria-nulle-part » : "}},
      {{"SDL_VIDEODRIVER", "DISPLAY=:987", "WAYLAND_DISPLAY=pixoria-nulle-part"},
       {unreached + ":987 » : ", " ; impossible d'ouvrir l'écran « pixoria-nulle-part » : "}},
      {{"SDL_VIDEODRIVER=pixoria-aucun", "DISPLAY", "WAYLAND_DISPLAY"},
       {"fenêtre : ", "pixoria-aucun"}},
  };
  for (const Case& c : cases) {
    const std::string what = c.env[0] + " " + c.env[1] + " " + c.env[2];
    for (std::vector<std::string> extra :
         std::vector<std::vector<std::string>>{{}, {"--mcp-stdio"}, {"--headless"}}) {
      std::vector<std::string> args = {pixoria::testing::pixoria_binary()};
      args.insert(args.end(), extra.begin(), extra.end());
      auto r = pixoria::testing::run_child(args, "", c.env, std::chrono::seconds(180));
      const std::string where = what + " " + (extra.empty() ? "" : extra[0]);
      EXPECT_FALSE(r.timed_out) << where;
      EXPECT_EQ(r.exit_code, 0) << where;
      // Beside the server, the end of its input may end the process first. The display
      // libraries may say something of their own before the window's line.
      const bool server_ended_it = r.err.find("MCP : ") != std::string::npos;
      if (extra.empty() || extra[0] != "--mcp-stdio" || !server_ended_it) {
        const size_t at = r.err.starts_with("fenêtre : ") ? 0 : r.err.find("\nfenêtre : ");
        if (at == std::string::npos) {
          ADD_FAILURE() << where << ": no window line in " << r.err;
          continue;
        }
        const std::string line = r.err.substr(at == 0 ? 0 : at + 1);
        const std::string first = line.substr(0, line.find('\n'));
        for (const std::string& s : c.said)
          EXPECT_NE(first.find(s), std::string::npos) << where << ": " << s << " in " << first;
        // A display that was named is never reported as missing.
        if (c.env[1] != "DISPLAY" || c.env[2] != "WAYLAND_DISPLAY") {
          EXPECT_EQ(first.find("aucun écran"), std::string::npos) << where << " " << first;
        }
      }
      EXPECT_EQ(r.out.find("orvanel-studio"), std::string::npos);  // no usage text any more
    }
  }
}

}  // namespace
