// What the UI process and the web-process extension say to each other, in
// one place: the user messages' names and GVariant signatures, the replies'
// names, and the bounds the extension holds a call to before it sends it
// (the UI process holds every call to the same bounds again).
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>

#include "velmorrane/shell/call_bounds.hpp"

namespace velmorrane::shell::protocol {

// A page's call, from the calling document's own page to its view:
// (reported origin, document token, command name, arguments as JSON text).
// The reported origin is the calling document's security origin as that
// document serializes it.
inline constexpr const char* INVOKE_MESSAGE = "velmorrane.invoke";
inline constexpr const char* INVOKE_SIGNATURE = "(ssss)";
// Its reply is named REPLY_OK or REPLY_ERR, with one string: the JSON value
// the promise resolves with, or the JSON string it rejects with.
inline constexpr const char* REPLY_OK = "ok";
inline constexpr const char* REPLY_ERR = "err";

// A frame whose document's origin is not its page's main document's, from
// that page to its view, once per origin and main document: (origin, "null"
// when opaque; past MAX_FRAME_ORIGINS distinct origins, "null"). No reply.
inline constexpr const char* FRAME_MESSAGE = "velmorrane.frame";
inline constexpr const char* FRAME_SIGNATURE = "s";
inline constexpr std::size_t MAX_FRAME_ORIGINS = 16;
// The page's main frame starts (true) or ends (false) a call of its
// window.open, from its page to its view: the request for a new window that
// call makes, if any, comes between the two. No reply.
inline constexpr const char* OPENING_MESSAGE = "velmorrane.opening";
inline constexpr const char* OPENING_SIGNATURE = "b";
// The user clicked a link in the page's main frame: its address, from the
// page to its view, before the link is followed; once the click's task has
// run, an empty address. No reply.
inline constexpr const char* CLICK_MESSAGE = "velmorrane.clicked";
inline constexpr const char* CLICK_SIGNATURE = "s";

// Whether the page's process answers at all, from the view to its page:
// answered at once, from the process's main thread, where the page's
// scripts run. Carries nothing; so does its reply, named the same.
inline constexpr const char* PING_MESSAGE = "velmorrane.ping";

// A delivery, from the view to its page: (document token, DOM event name,
// listener ids, detail fields as JSON). Its reply is named DELIVERY_FIRED or
// DELIVERY_DROPPED and carries nothing.
inline constexpr const char* DELIVER_MESSAGE = "velmorrane.deliver";
inline constexpr const char* DELIVER_SIGNATURE = "(ssats)";
inline constexpr const char* DELIVERY_FIRED = "fired";
inline constexpr const char* DELIVERY_DROPPED = "dropped";

// A call past these never leaves the web process, and the page's promise
// rejects with the text the UI process answers the same call with.
using velmorrane::MAX_REQUEST_BYTES;
using velmorrane::shell::arguments_too_long;
using velmorrane::shell::MAX_COMMAND_BYTES;
using velmorrane::shell::NAME_TOO_LONG;

// Calls of one document sent and not answered yet: at most this many, and
// arguments of at most this many bytes together, so the UI process holds no
// more of any page than that, and another page's call waits behind no more.
// One call is always let through when none is on its way. The next ones wait
// in the page's own process, in its script, and go as answers come back.
inline constexpr std::size_t MAX_CALLS_IN_FLIGHT = velmorrane::shell::MAX_CALLS_WAITING;
inline constexpr std::size_t MAX_BYTES_IN_FLIGHT = 4 * MAX_REQUEST_BYTES;

// The string at `index` of a message's parameters, once their type was
// checked against its signature: read by position, the signature is the
// only place that states the types.
inline std::string string_at(GVariant* params, gsize index) {
  GVariant* child = g_variant_get_child_value(params, index);
  gsize size = 0;
  const char* text = g_variant_get_string(child, &size);
  std::string out(text, size);
  g_variant_unref(child);
  return out;
}

}  // namespace velmorrane::shell::protocol
