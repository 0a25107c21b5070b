/*
 * Carries each call from its name to an Outcome posted through App. A refusal and a body's result
 * travel the same way; the mode only decides on which thread the arguments are decoded and the
 * body runs. Work handed to the pool outlives the call, so its closures own the arguments or the
 * decoded body they need.
 */
#include "dispatcher/dispatcher.hpp"

#include <fmt/format.h>

#include "dispatcher/row.hpp"
#include "kestrin/record/refusal.hpp"

namespace kestrin_configurator::dispatcher {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return kestrin::record::invalid_args_text(key, command, reason);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return kestrin::record::missing_key_text(command, key);
}

namespace {

// Decodes and runs one call; the outcome of the body, or the refusal text.
Outcome prepare_and_run(const Row& row, Context& ctx, const Json& args) {
  auto body = row.prepare(ctx, args);
  if (!body) return Outcome::reject(Json(body.error()));
  return (*body)();
}

}  // namespace

void Dispatcher::command_dispatcher(std::string_view name, Json args, Responder responder) {
  App& app = context_.app;
  const Row* row = table_.find(name);
  if (row == nullptr) {
    app.answer(responder, Outcome::reject(Json(fmt::format("command {} not found", name))));
    return;
  }
  switch (row->mode) {
    case Mode::Sync: app.answer(responder, prepare_and_run(*row, context_, args)); return;
    case Mode::Async:
      // Decoding happens on the worker too, after this function may have returned, so the row must
      // stay in place in the table until the task has run.
      app.pool().spawn([row, ctx = context_, args = std::move(args), responder]() mutable {
        Outcome outcome = prepare_and_run(*row, ctx, args);
        args = Json();  // the task releases its arguments before it answers
        ctx.app.answer(responder, std::move(outcome));
      });
      return;
    case Mode::OwnThread: {
      // Decoded here, before any thread exists, so a refusal starts none; the body already holds
      // its decoded values.
      auto body = row->prepare(context_, args);
      if (!body) {
        app.answer(responder, Outcome::reject(Json(body.error())));
        return;
      }
      app.pool().spawn_thread([body = std::move(*body), &app, responder] { app.answer(responder, body()); });
      return;
    }
  }
}

}  // namespace kestrin_configurator::dispatcher
