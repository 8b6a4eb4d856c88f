#include "gtk_script_dialog.hpp"

#include <utility>

namespace velmorrane::shell {
namespace {

struct Asked {
  WebKitScriptDialog* script = nullptr;
  GtkWidget* entry = nullptr;  // a prompt's
  GtkWidget* box = nullptr;    // the check box, when offered
  std::function<void(bool)> closed;
};

// Plain text of the program's own, wrapped.
GtkWidget* text_label(const std::string& text) {
  constexpr int WIDEST_CHARS = 60;
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), WIDEST_CHARS);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  return label;
}

// The page's message, read-only: a text view lays each paragraph out once
// per width, where a wrapping label measures the whole again and again.
// The text as laid out: a run of more than LONGEST_RUN characters without a
// space is broken every LONGEST_RUN, as wrapping would show it; left whole,
// breaking it takes the layout a second for 10,000 characters.
std::string broken_runs(const std::string& text) {
  constexpr std::size_t LONGEST_RUN = 80;  // characters
  std::string out;
  out.reserve(text.size() + text.size() / LONGEST_RUN);
  std::size_t run = 0;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (space) {
      run = 0;
    } else if (starts_character && run++ == LONGEST_RUN) {
      out += '\n';
      run = 1;
    }
    out += c;
  }
  return out;
}

GtkWidget* message_view(const std::string& text) {
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_set_text(buffer, broken_runs(text).c_str(), -1);
  GtkWidget* view = gtk_text_view_new_with_buffer(buffer);
  g_object_unref(buffer);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  // Return and Escape stay the dialog's.
  gtk_widget_set_can_focus(view, FALSE);
  return view;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  const bool confirmed = response == GTK_RESPONSE_OK;
  const auto type = webkit_script_dialog_get_dialog_type(asked->script);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(asked->script, confirmed);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && confirmed)
    webkit_script_dialog_prompt_set_text(asked->script, gtk_entry_get_text(GTK_ENTRY(asked->entry)));
  const bool silenced = asked->box != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(asked->box));
  auto closed = std::exchange(asked->closed, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // answers the engine's dialog
  if (closed) closed(silenced);
}

}  // namespace

GtkWidget* show_script_dialog(GtkWindow* parent, WebKitScriptDialog* script, const ScriptDialog& shown,
                              std::function<void(bool silenced)> closed) {
  const auto type = webkit_script_dialog_get_dialog_type(script);
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      shown.title.c_str(), parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr,
      nullptr);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  // A long message scrolls inside the dialog, which stays on the screen.
  constexpr int MESSAGE_WIDTH = 420;
  constexpr int TALLEST_MESSAGE = 360;
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scrolled), MESSAGE_WIDTH);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), TALLEST_MESSAGE);
  gtk_container_add(GTK_CONTAINER(scrolled), message_view(shown.message));
  gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
  if (!shown.note.empty()) gtk_box_pack_start(GTK_BOX(area), text_label(shown.note), FALSE, FALSE, 0);

  auto* asked = new Asked{.script = webkit_script_dialog_ref(script), .closed = std::move(closed)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    asked->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(asked->entry), shown.default_text.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(asked->entry), TRUE);
    gtk_box_pack_start(GTK_BOX(area), asked->entry, FALSE, FALSE, 0);
  }
  if (!shown.silence_box.empty()) {
    asked->box = gtk_check_button_new_with_mnemonic(shown.silence_box.c_str());
    // Ticked from the keyboard, the box keeps the focus: Return still means OK.
    gtk_widget_set_receives_default(asked->box, FALSE);
    gtk_box_pack_start(GTK_BOX(area), asked->box, FALSE, FALSE, 0);
  }
  g_object_set_data_full(G_OBJECT(dialog), "velmorrane-asked", asked, [](gpointer data) {
    auto* gone = static_cast<Asked*>(data);
    webkit_script_dialog_close(gone->script);
    webkit_script_dialog_unref(gone->script);
    delete gone;
  });
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), asked);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(asked->entry != nullptr ? asked->entry : ok);
  return dialog;
}

}  // namespace velmorrane::shell
