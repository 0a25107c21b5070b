#pragma once
// The harness's page server (kestrin-harness --serve DIR [--port N]).
//
// Serves the built page from DIR at http://127.0.0.1:PORT/ (loopback only; "/" is
// index.html; only regular files inside DIR, reached through no link) and carries the page bridge's messages
// (bridge/bridge.hpp) over a WebSocket at /bridge to the harness's dispatcher, so that a real browser drives the native
// side over the simulated devices. Both run on the GLib main loop together with standard input, which takes every line
// of the harness as before, answered as before.
//
// Standard output: first {"serving":"http://127.0.0.1:PORT/","seq":1}, then one answer per
// input line. Each page connection (a reload opens a new one) has its own subscriptions; the
// window and the key-value store are shared. The window ops succeed at once and are
// recorded, read with the control line {"window":true}, which answers the ops since the
// last one: {"ok":[["setSize",800,600],["show"]]}. The store's files live in a temporary
// folder, removed at the end of input. The WebSocket accepts only pages of this server's own
// origin. A page that leaves more than 16 MiB of messages unread is dropped (its connection
// is shut down); a message longer than the bridge's limit is answered with its refusal.

#include <memory>

#include "glib_loop.hpp"
#include "harness.hpp"

namespace kestrin_harness {

/// Serves until the end of standard input, then ends the process; returns only when the
/// server cannot start (the exit status, after a line on standard error).
int serve_page(Harness& harness, GlibLoop& loop);

}  // namespace kestrin_harness
