#pragma once
// The floating window "Envoyer vers l'Amiga": the page sent once, or live, over a COM port or a
// TCP port. The one-shot send runs in the window's job slot; the live link lives in the shared
// state and outlives the window.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/gui/job.hpp"
#include "app/state.hpp"

namespace pixoria::gui {

struct SendAmigaWindowState {
  bool open = false;
  std::string target = "127.0.0.1:1234";  // a COM port name or host:port
  uint32_t baud = 38400;                  // one of the five speeds offered
  bool refresh = false;  // set while a live link shows its counters: repaint in 0.25 s
};

inline constexpr std::array<uint32_t, 5> kSendBauds{9600, 19200, 38400, 57600, 115200};
inline constexpr const char* kSendJobName = "envoi vers l'Amiga";

// The worker's body: the report or error text of the one-shot send of the page.
JobResult amiga_send_thread(std::shared_ptr<SharedState> shared, std::string target, uint32_t baud);

// What a press of the buttons does, without the window: "Envoyer" takes the job slot; "● En
// direct" and "■ Arrêter le direct" write the status line.
void press_send(const std::shared_ptr<SharedState>& shared, const SendAmigaWindowState& state,
                std::optional<Job>& job);
void press_live(SharedState& shared, const SendAmigaWindowState& state, std::string& status);
void press_stop_live(SharedState& shared, std::string& status);

void send_amiga_port_hint(SendAmigaWindowState& state);
void baud_choice(SendAmigaWindowState& state);
void send_amiga_buttons(const std::shared_ptr<SharedState>& shared, SendAmigaWindowState& state,
                        std::optional<Job>& job, std::string& status, bool live);
void window_send_amiga(const std::shared_ptr<SharedState>& shared, SendAmigaWindowState& state,
                       std::optional<Job>& job, std::string& status);

}  // namespace pixoria::gui
