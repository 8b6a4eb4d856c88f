// The page side of the command bridge, loaded into every web process. It
// gives each main-frame document one function, invoke(name, args), returning
// a promise; sub-frames get nothing, and neither do documents whose origin is
// opaque. Each invoke is bound to a record of the document it was made for,
// taken when that document's script environment was created: its security
// origin, read from the document itself (a document that inherited its
// opener's origin, such as an about:blank one, has that origin, never the
// address it stands for), and a token that names no other document in the
// run (a random number of this process's own and a count). A call through an
// invoke whose document is no longer its page's current one (replaced, or its
// window closed) is refused here and never leaves; the others leave as user
// messages from the document's own page, carrying the origin and token
// recorded for it, and are settled by the message's reply only while that
// document is still shown. The command name is read whole, with its length:
// a name holding a NUL or text that is not Unicode is refused here, so the
// name the UI process judges is the one the page gave. A name or arguments
// past the bounds of bridge_protocol.hpp are refused here too, before their
// text is copied out of the page's script: the UI process never sees them.
// A document's calls on their way are bounded in number and bytes; the next
// ones wait in its script, never copied out, and leave as answers come back.
// A document that goes drops those still waiting.
//
// Everything the UI process sends to a page (events, menu events) comes as a
// user message naming the document it is for, and is fired only while that
// document is the page's current one, through a function its install script
// made for it; else it is dropped. Either way it is answered, which tells the
// UI process the delivery is no longer on its way.
//
// Nothing a script can keep points at per-page state: the records are shared
// with their own lifetime and know their page only through a weak reference.
// The back/forward cache is off (the document-viewer cache model), so a
// document is never shown again once replaced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bridge_protocol.hpp"

namespace {

namespace protocol = velmorrane::shell::protocol;

// Why post() did not send a call: what it answers the page's invoke() in
// place of the bytes of the arguments it sent.
enum Unsent : int { GONE = -1, BAD_NAME = -2, NAME_TOO_LONG = -3, TOO_LONG = -4, NO_ROOM = -5 };

// Defines invoke() on the page's window and returns {settle, deliver, drop}:
// settle answers a call by its id; deliver fires one DOM event per listener
// id, its detail {id, ...fields}, the fields parsed once; drop, once the
// document is gone, refuses the calls still waiting. The property stays
// configurable: a pop-up's first document keeps its window object when it
// moves on to a same-origin page, and the new document must get a fresh
// invoke() with its own calls. post() answers the bytes of the arguments it
// sent, or -1 when the document is gone, -2 for a name that is none (a NUL
// in it), -3 and -4 for a name or arguments whose UTF-8 is past the bounds,
// -5 when the arguments take more bytes than `room`. A name or arguments
// with more UTF-16 units than the bound has bytes is refused before post()
// is asked, which would copy it. At most maxCalls calls of maxInFlight bytes
// together are on their way (any one when none is); the others wait here,
// in order, and are handed to post() only when they may go. What invoke,
// settle, deliver and drop use is taken before any of the page's scripts
// runs.
constexpr const char* INSTALL_SCRIPT =
    R"JS((function (post, maxName, maxBytes, nameTooLong, tooLong, maxCalls, maxInFlight) {
  const pending = new Map();
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Custom = CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const apply = Reflect.apply;
  const Text = String;
  const wellFormed = String.prototype.isWellFormed;
  const target = window;
  const goneText = "this invoke belongs to a page that is no longer shown";
  let next = 1;
  let gone = false;
  // Calls on their way, the bytes of their arguments, and the ones waiting
  // to go (a list, oldest first).
  let inFlight = 0;
  let bytesInFlight = 0;
  let first = null;
  let last = null;
  function fail(id, reason) {
    const call = pending.get(id);
    pending.delete(id);
    call.reject(reason);
  }
  // Sends the waiting calls that fit, oldest first.
  function send() {
    while (first !== null) {
      const call = first;
      const room = inFlight === 0 ? maxInFlight : maxInFlight - bytesInFlight;
      // Each UTF-16 unit takes at least one byte: a call longer than the room
      // in units waits without being copied out.
      if (inFlight >= maxCalls || call.text.length > room || call.over >= room) return;
      const posted = post(call.id, call.name, call.text, room);
      if (posted === -5) {
        call.over = room;
        return;
      }
      first = call.next;
      if (first === null) last = null;
      if (posted < 0) {
        fail(call.id, posted === -2   ? "invalid request: the command name holds a control character"
                      : posted === -3 ? nameTooLong
                      : posted === -4 ? tooLong
                                      : goneText);
        continue;
      }
      pending.get(call.id).bytes = posted;
      ++inFlight;
      bytesInFlight += posted;
    }
  }
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      if (gone) {
        reject(goneText);
        return;
      }
      const name = Text(command);
      if (!apply(wellFormed, name, [])) {
        reject("invalid request: the command name is not valid Unicode");
        return;
      }
      if (name.length > maxName) {
        reject(nameTooLong);
        return;
      }
      let text;
      try {
        text = args === undefined || args === null ? "{}" : apply(stringify, undefined, [args]);
      } catch (e) {
        reject(Text(e));
        return;
      }
      if (text === undefined) text = "{}";
      if (text.length > maxBytes) {
        reject(tooLong);
        return;
      }
      const id = next++;
      pending.set(id, { resolve: resolve, reject: reject, bytes: -1 });
      const call = { id: id, name: name, text: text, over: 0, next: null };
      if (last === null) first = call; else last.next = call;
      last = call;
      send();
    });
  }
  Object.defineProperty(window, "invoke", { value: invoke, writable: false, configurable: true, enumerable: false });
  function settle(id, ok, json) {
    const call = pending.get(id);
    if (!call || call.bytes < 0) return;
    pending.delete(id);
    --inFlight;
    bytesInFlight -= call.bytes;
    send();
    const value = parse(json);
    if (ok) call.resolve(value); else call.reject(value);
  }
  function deliver(name, ids, json) {
    const fields = parse(json);
    for (let i = 0; i < ids.length; i++)
      apply(dispatch, target, [new Custom(name, { detail: { id: ids[i], ...fields } })]);
  }
  function drop() {
    gone = true;
    for (let call = first; call !== null; call = call.next) fail(call.id, goneText);
    first = last = null;
    pending.clear();
  }
  return { settle: settle, deliver: deliver, drop: drop };
}))JS";

// One main-frame document, from the moment its script environment exists.
struct Document {
  Document(std::uint64_t g, std::string t, std::string o, WebKitWebPage* page)
      : generation(g), token(std::move(t)), origin(std::move(o)) {
    g_weak_ref_init(&page_ref, page);
  }
  ~Document() {
    retire();
    release_drop();
    g_weak_ref_clear(&page_ref);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Its page no longer shows it: its calls' replies and the deliveries for
  // it go nowhere from now on. Its calls still waiting are dropped by the
  // first reply that comes back for it (one is always on its way while any
  // waits); with none on its way, none waits.
  void retire() {
    for (JSCValue** held : {&settle, &deliver}) {
      if (*held != nullptr) g_object_unref(*held);
      *held = nullptr;
    }
    if (calls_on_their_way == 0) release_drop();
  }
  void release_drop() {
    if (drop != nullptr) g_object_unref(drop);
    drop = nullptr;
  }

  const std::uint64_t generation;
  const std::string token;
  const std::string origin;  // as the document serializes it
  mutable GWeakRef page_ref;
  // Set only while the document is current. Holding the page's functions
  // keeps its script environment alive: retire() lets them go.
  JSCValue* settle = nullptr;
  JSCValue* deliver = nullptr;
  // Kept after it retired until its calls waiting are dropped: it holds the
  // page's script environment, as settle does.
  JSCValue* drop = nullptr;
  std::size_t calls_on_their_way = 0;
};

using DocumentRef = std::shared_ptr<Document>;

// Per page: the document it shows, and the origins of other frames told to
// its view since that document came. Owned by the page object.
struct PageState {
  DocumentRef current;
  std::set<std::string> frame_origins;
};

struct PendingCall {
  DocumentRef document;
  double id;
};

std::uint64_t last_generation = 0;

// This process's part of every token: random, so that a web process started
// later in the run (after one ended) never names a document as an earlier one
// did.
const std::string& process_nonce() {
  static const std::string nonce = [] {
    char* uuid = g_uuid_string_random();
    std::string text = uuid;
    g_free(uuid);
    return text;
  }();
  return nonce;
}

void free_state(gpointer data) {
  auto* state = static_cast<PageState*>(data);
  if (state->current) state->current->retire();
  delete state;
}

PageState* state_of(WebKitWebPage* page) {
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), "velmorrane-bridge"));
  if (state == nullptr) {
    state = new PageState{};
    g_object_set_data_full(G_OBJECT(page), "velmorrane-bridge", state, free_state);
  }
  return state;
}

// The document's page, with a reference, while the document is what that
// page shows; else null.
WebKitWebPage* page_showing(const Document& document) {
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&document.page_ref));
  if (page == nullptr) return nullptr;
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), "velmorrane-bridge"));
  if (state == nullptr || !state->current || state->current->generation != document.generation) {
    g_object_unref(page);
    return nullptr;
  }
  return page;
}

// Calls the page's function `fn` with the call's id, whether it succeeded and
// its JSON text.
void call_page(JSCValue* fn, double id, bool ok, const char* json) {
  JSCValue* r =
      jsc_value_function_call(fn, G_TYPE_DOUBLE, id, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, json, G_TYPE_NONE);
  if (r != nullptr) g_object_unref(r);
  jsc_context_clear_exception(jsc_value_get_context(fn));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  // Only the document that asked gets the answer, and only while it is shown.
  Document& document = *call->document;
  --document.calls_on_their_way;
  if (document.settle != nullptr) {
    GVariant* params = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
    if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING))
      call_page(document.settle, call->id,
                g_strcmp0(webkit_user_message_get_name(reply), protocol::REPLY_OK) == 0,
                g_variant_get_string(params, nullptr));
    else
      // Still answered, so that the call no longer counts as on its way.
      call_page(document.settle, call->id, false, "\"the call got no answer\"");
  } else if (document.drop != nullptr) {
    JSCValue* r = jsc_value_function_call(document.drop, G_TYPE_NONE);
    if (r != nullptr) g_object_unref(r);
    jsc_context_clear_exception(jsc_value_get_context(document.drop));
    document.release_drop();
  }
  if (reply != nullptr) g_object_unref(reply);
  if (error != nullptr) g_error_free(error);
  g_object_unref(source);
}

// The command name as the page gave it, every byte of it, when that is a
// name at all: UTF-8 without NUL, within the bound. Read as a C string, a
// name would end at its first NUL, and the UI process would judge only what
// came before. Nothing when the name is one.
std::optional<Unsent> read_name(JSCValue* value, std::string& name) {
  GBytes* bytes =
      value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
  if (bytes == nullptr) return BAD_NAME;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::optional<Unsent> refused;
  if (size > protocol::MAX_COMMAND_BYTES)
    refused = NAME_TOO_LONG;
  else if (size > 0 && (data == nullptr || std::memchr(data, '\0', size) != nullptr ||
                        !g_utf8_validate_len(data, size, nullptr)))
    refused = BAD_NAME;
  if (!refused && size > 0) name.assign(data, size);
  g_bytes_unref(bytes);
  return refused;
}

int post(double id, JSCValue* command, const char* args, double room, gpointer data) {
  const DocumentRef& document = *static_cast<DocumentRef*>(data);
  std::string name;
  if (auto refused = read_name(command, name)) return *refused;
  if (args == nullptr) args = "{}";
  // Measured once, as UTF-8: the page's script measured it in UTF-16 units,
  // each of which takes one to three bytes here.
  const std::size_t bytes = std::strlen(args);
  if (bytes > protocol::MAX_REQUEST_BYTES) return TOO_LONG;
  if (double(bytes) > room) return NO_ROOM;
  WebKitWebPage* page = page_showing(*document);
  if (page == nullptr) return GONE;
  GVariant* params = g_variant_new(protocol::INVOKE_SIGNATURE, document->origin.c_str(),
                                   document->token.c_str(), name.c_str(), args);
  WebKitUserMessage* message = webkit_user_message_new(protocol::INVOKE_MESSAGE, params);
  // The page's reference is released by on_reply.
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, new PendingCall{document, id});
  ++document->calls_on_their_way;
  return int(bytes);
}

// A delivery from the UI process: fired in the document it names while that
// document is shown, else dropped; answered either way. A ping is answered
// at once.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), protocol::PING_MESSAGE) == 0) {
    webkit_user_message_send_reply(message, webkit_user_message_new(protocol::PING_MESSAGE, nullptr));
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), protocol::DELIVER_MESSAGE) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  bool fired = false;
  if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::DELIVER_SIGNATURE))) {
    const std::string token = protocol::string_at(params, 0);
    const std::string name = protocol::string_at(params, 1);
    GVariant* ids = g_variant_get_child_value(params, 2);
    const std::string fields = protocol::string_at(params, 3);
    auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), "velmorrane-bridge"));
    // Held for the call: a listener may replace the document while it runs.
    const DocumentRef shown = state != nullptr ? state->current : nullptr;
    if (shown && shown->deliver != nullptr && shown->token == token) {
      JSCValue* deliver = JSC_VALUE(g_object_ref(shown->deliver));
      JSCContext* js = jsc_value_get_context(deliver);
      gsize count = 0;
      const auto* values =
          static_cast<const guint64*>(g_variant_get_fixed_array(ids, &count, sizeof(guint64)));
      JSCValue* list = jsc_value_new_array(js, G_TYPE_NONE);
      for (gsize i = 0; i < count; ++i) {
        JSCValue* id = jsc_value_new_number(js, double(values[i]));
        jsc_value_object_set_property_at_index(list, guint(i), id);
        g_object_unref(id);
      }
      JSCValue* r = jsc_value_function_call(deliver, G_TYPE_STRING, name.c_str(), JSC_TYPE_VALUE, list,
                                            G_TYPE_STRING, fields.c_str(), G_TYPE_NONE);
      if (r != nullptr) g_object_unref(r);
      g_object_unref(list);
      jsc_context_clear_exception(js);
      g_object_unref(deliver);
      fired = true;
    }
    g_variant_unref(ids);
  }
  webkit_user_message_send_reply(
      message,
      webkit_user_message_new(fired ? protocol::DELIVERY_FIRED : protocol::DELIVERY_DROPPED, nullptr));
  return TRUE;
}

// The security origin of the document the frame shows now, as the document
// serializes it ("null" when opaque). Read in a world of the bridge's own,
// whose window object no page script can reach: a pop-up's first document
// keeps its window object for the next one, and whatever its opener set on
// it stays there.
WebKitScriptWorld* own_world() {
  static WebKitScriptWorld* const world = webkit_script_world_new();
  return world;
}

std::string document_origin(WebKitFrame* frame) {
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, own_world());
  JSCValue* value = jsc_context_evaluate(js, "self.origin", -1);
  std::string origin = "null";
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    if (text != nullptr) origin = text;
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  jsc_context_clear_exception(js);
  g_object_unref(js);
  return origin;
}

// The site a frame of opaque origin stands for: its address's origin when it
// was loaded from one (a sandboxed frame of another site), nothing when the
// page made it itself (data:, about:blank, about:srcdoc, blob:).
std::optional<std::string> address_origin(const char* uri) {
  GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (parsed == nullptr) return std::nullopt;
  const std::string scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  std::optional<std::string> origin;
  if (scheme != "data" && scheme != "about" && scheme != "blob" && scheme != "javascript") {
    origin = "null";
    if (host != nullptr && host[0] != '\0') {
      origin = scheme + "://" + host;
      if (g_uri_get_port(parsed) > 0) *origin += ":" + std::to_string(g_uri_get_port(parsed));
    }
  }
  g_uri_unref(parsed);
  return origin;
}

// The page's view is told of a frame whose origin is not its main
// document's, once per origin, before the frame's own scripts run: the UI
// process judges whether it is the program's own.
void tell_frame(WebKitWebPage* page, WebKitFrame* frame) {
  PageState* state = state_of(page);
  std::string origin = document_origin(frame);
  if (origin == "null") {
    auto site = address_origin(webkit_frame_get_uri(frame));
    if (!site) return;
    origin = *site;
  }
  if (state->current && origin == state->current->origin && origin != "null") return;
  if (state->frame_origins.size() >= protocol::MAX_FRAME_ORIGINS) return;
  if (!state->frame_origins.insert(origin).second) return;
  // The last one names none: it stands for every origin past the bound.
  if (state->frame_origins.size() == protocol::MAX_FRAME_ORIGINS) origin = "null";
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::FRAME_MESSAGE, g_variant_new_string(origin.c_str())), nullptr,
      nullptr, nullptr);
}

// Tells the view while the main frame's window.open runs, from just before
// it asks for a new window to its return, that it is the main frame that
// asks: the request that call makes is the only one the word covers. Frames
// of other origins cannot reach the main frame's window.open; a page that
// goes around it only loses the word.
constexpr const char* OPENING_SCRIPT = R"JS((function (opening) {
  const open = window.open;
  const apply = Reflect.apply;
  Object.defineProperty(window, "open", {
    value: function () {
      opening(true);
      try { return apply(open, this, arguments); } finally { opening(false); }
    },
    writable: true, configurable: true, enumerable: true
  });
}))JS";

// Tells the view the address of each link the user clicks in the main frame
// (or activates from the keyboard), before the link is followed. Run in the
// bridge's own world: the page can neither call it nor change what it reads.
// Clicks inside frames never reach the main frame's window.
// A page that handles the click itself (it prevented the link's default)
// opens nothing through the link: once the click's task has ended, an empty
// address takes the word back, unless another click came meanwhile. A link
// that is followed keeps its word, however late the engine's request for its
// window comes.
constexpr const char* CLICK_SCRIPT = R"JS((function (clicked) {
  let last = null;
  function heard(event) {
    if (!event.isTrusted || !(event.target instanceof Element)) return;
    const link = event.target.closest("a[href], area[href]");
    if (link === null || typeof link.href !== "string") return;
    clicked(link.href);
    last = event;
    setTimeout(() => { if (last === event && event.defaultPrevented) clicked(""); }, 0);
  }
  window.addEventListener("click", heard, true);
  window.addEventListener("auxclick", heard, true);
}))JS";

// Sends `message` from the page that shows `document`, while it shows it.
void tell_view(const DocumentRef& document, WebKitUserMessage* message) {
  g_object_ref_sink(message);
  if (WebKitWebPage* page = page_showing(*document)) {
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    g_object_unref(page);
  }
  g_object_unref(message);
}

void tell_opening(gboolean opening, gpointer data) {
  tell_view(*static_cast<DocumentRef*>(data),
            webkit_user_message_new(protocol::OPENING_MESSAGE, g_variant_new_boolean(opening)));
}

// The word holds until the link's request for a new window comes, or the
// next click or commit, or the page handled the click itself.
void tell_clicked(const char* url, gpointer data) {
  tell_view(
      *static_cast<DocumentRef*>(data),
      webkit_user_message_new(protocol::CLICK_MESSAGE, g_variant_new_string(url != nullptr ? url : "")));
}

// Runs `script`, a function of one native function taking `argument`, in
// `js` with `callback` for it, bound to `document`.
void install_word(JSCContext* js, const char* script, GCallback callback, GType argument,
                  const DocumentRef& document) {
  JSCValue* native = jsc_value_new_function(
      js, nullptr, callback, new DocumentRef(document),
      [](gpointer ref) { delete static_cast<DocumentRef*>(ref); }, G_TYPE_NONE, 1, argument);
  JSCValue* install = jsc_context_evaluate(js, script, -1);
  if (install != nullptr && jsc_value_is_function(install)) {
    JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, native, G_TYPE_NONE);
    if (done != nullptr) g_object_unref(done);
  }
  jsc_context_clear_exception(js);
  if (install != nullptr) g_object_unref(install);
  g_object_unref(native);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return tell_frame(page, frame);
  PageState* state = state_of(page);
  state->frame_origins.clear();
  // A new document: every invoke of the one before is refused from now on,
  // and nothing sent for it is fired any more.
  if (state->current) state->current->retire();
  const std::uint64_t generation = ++last_generation;
  auto document = std::make_shared<Document>(generation, process_nonce() + "/" + std::to_string(generation),
                                             document_origin(frame), page);
  state->current = document;
  // A document of an opaque origin (a data: page, a sandboxed one) names no
  // address any grant could admit: it gets no bridge.
  if (document->origin == "null") return;

  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* native_post = jsc_value_new_function(
      js, nullptr, G_CALLBACK(post), new DocumentRef(document),
      [](gpointer ref) { delete static_cast<DocumentRef*>(ref); }, G_TYPE_INT, 4, G_TYPE_DOUBLE,
      JSC_TYPE_VALUE, G_TYPE_STRING, G_TYPE_DOUBLE);
  JSCValue* install = jsc_context_evaluate(js, INSTALL_SCRIPT, -1);
  if (install != nullptr && jsc_value_is_function(install)) {
    JSCValue* made = jsc_value_function_call(
        install, JSC_TYPE_VALUE, native_post, G_TYPE_DOUBLE, double(protocol::MAX_COMMAND_BYTES),
        G_TYPE_DOUBLE, double(protocol::MAX_REQUEST_BYTES), G_TYPE_STRING, protocol::NAME_TOO_LONG,
        G_TYPE_STRING, protocol::arguments_too_long().c_str(), G_TYPE_DOUBLE,
        double(protocol::MAX_CALLS_IN_FLIGHT), G_TYPE_DOUBLE, double(protocol::MAX_BYTES_IN_FLIGHT),
        G_TYPE_NONE);
    if (made != nullptr && jsc_value_is_object(made)) {
      // The page's functions, kept only when all are there.
      JSCValue* settle = jsc_value_object_get_property(made, "settle");
      JSCValue* deliver = jsc_value_object_get_property(made, "deliver");
      JSCValue* drop = jsc_value_object_get_property(made, "drop");
      if (jsc_value_is_function(settle) && jsc_value_is_function(deliver) && jsc_value_is_function(drop)) {
        document->settle = settle;
        document->deliver = deliver;
        document->drop = drop;
      } else {
        g_object_unref(settle);
        g_object_unref(deliver);
        g_object_unref(drop);
      }
    }
    if (made != nullptr) g_object_unref(made);
  }
  jsc_context_clear_exception(js);
  if (install != nullptr) g_object_unref(install);
  g_object_unref(native_post);
  install_word(js, OPENING_SCRIPT, G_CALLBACK(tell_opening), G_TYPE_BOOLEAN, document);
  g_object_unref(js);
  JSCContext* own = webkit_frame_get_js_context_for_script_world(frame, own_world());
  install_word(own, CLICK_SCRIPT, G_CALLBACK(tell_clicked), G_TYPE_STRING, document);
  g_object_unref(own);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
#pragma GCC diagnostic pop
