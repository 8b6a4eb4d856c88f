// The page side of the command bridge, loaded into every web process. It
// gives each main frame one function, invoke(name, args), returning a promise;
// sub-frames get nothing. Each call leaves as a user message from the frame's
// own page, carrying the frame's document URL, and is settled by the
// message's reply. A reply that arrives after the document was replaced is
// dropped.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>

namespace {

constexpr const char* INVOKE_MESSAGE = "velmorrane.invoke";

// Defines invoke() on the page's window and returns the function that settles
// a call by its id. The property stays configurable: a pop-up's first document
// keeps its window object when it moves on to a same-origin page, and the new
// document must get a fresh invoke() with its own calls.
constexpr const char* INSTALL_SCRIPT = R"JS((function (post) {
  const pending = new Map();
  let next = 1;
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      let text;
      try {
        text = args === undefined || args === null ? "{}" : JSON.stringify(args);
      } catch (e) {
        reject(String(e));
        return;
      }
      const id = next++;
      pending.set(id, { resolve: resolve, reject: reject });
      post(id, String(command), text === undefined ? "{}" : text);
    });
  }
  Object.defineProperty(window, "invoke", { value: invoke, writable: false, configurable: true, enumerable: false });
  return function settle(id, ok, json) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const value = JSON.parse(json);
    if (ok) call.resolve(value); else call.reject(value);
  };
}))JS";

// One per page: which document is current, and how to settle its calls.
struct PageState {
  WebKitWebPage* page = nullptr;
  WebKitFrame* main_frame = nullptr;
  std::uint64_t document = 0;
  JSCValue* settle = nullptr;
};

struct PendingCall {
  PageState* state;
  std::uint64_t document;
  double id;
};

void free_state(gpointer data) {
  auto* state = static_cast<PageState*>(data);
  if (state->settle != nullptr) g_object_unref(state->settle);
  if (state->main_frame != nullptr) g_object_unref(state->main_frame);
  delete state;
}

PageState* state_of(WebKitWebPage* page) {
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), "velmorrane-bridge"));
  if (state == nullptr) {
    state = new PageState{page, nullptr, 0, nullptr};
    g_object_set_data_full(G_OBJECT(page), "velmorrane-bridge", state, free_state);
  }
  return state;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  PageState* state = call->state;
  bool current = state->document == call->document && state->settle != nullptr;
  if (reply != nullptr && current) {
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
      bool ok = g_strcmp0(webkit_user_message_get_name(reply), "ok") == 0;
      JSCValue* r = jsc_value_function_call(state->settle, G_TYPE_DOUBLE, call->id, G_TYPE_BOOLEAN, ok,
                                            G_TYPE_STRING, g_variant_get_string(params, nullptr), G_TYPE_NONE);
      if (r != nullptr) g_object_unref(r);
    }
  }
  if (reply != nullptr) g_object_unref(reply);
  if (error != nullptr) g_error_free(error);
  g_object_unref(state->page);
  delete call;
}

void post(double id, const char* command, const char* args, gpointer data) {
  auto* state = static_cast<PageState*>(data);
  const char* url = state->main_frame != nullptr ? webkit_frame_get_uri(state->main_frame) : nullptr;
  GVariant* params = g_variant_new("(sss)", url != nullptr ? url : "", command != nullptr ? command : "",
                                   args != nullptr ? args : "{}");
  WebKitUserMessage* message = webkit_user_message_new(INVOKE_MESSAGE, params);
  g_object_ref(state->page);
  webkit_web_page_send_message_to_view(state->page, message, nullptr, on_reply,
                                       new PendingCall{state, state->document, id});
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  PageState* state = state_of(page);
  // A new document: replies to the old one's calls are dropped.
  state->document++;
  if (state->settle != nullptr) g_object_unref(state->settle);
  state->settle = nullptr;
  if (state->main_frame != frame) {
    if (state->main_frame != nullptr) g_object_unref(state->main_frame);
    state->main_frame = WEBKIT_FRAME(g_object_ref(frame));
  }

  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* native_post = jsc_value_new_function(js, nullptr, G_CALLBACK(post), state, nullptr, G_TYPE_NONE, 3,
                                                 G_TYPE_DOUBLE, G_TYPE_STRING, G_TYPE_STRING);
  JSCValue* install = jsc_context_evaluate(js, INSTALL_SCRIPT, -1);
  if (install != nullptr && jsc_value_is_function(install)) {
    JSCValue* settle = jsc_value_function_call(install, JSC_TYPE_VALUE, native_post, G_TYPE_NONE);
    if (settle != nullptr && jsc_value_is_function(settle)) state->settle = settle;
    else if (settle != nullptr) g_object_unref(settle);
  }
  jsc_context_clear_exception(js);
  if (install != nullptr) g_object_unref(install);
  g_object_unref(native_post);
  g_object_unref(js);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
#pragma GCC diagnostic pop
