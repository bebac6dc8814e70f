/* Stand-in for the GTK 1.2 library in launcher tests: only the entry
 * points the launcher looks up, each doing nothing. A variant leaves one
 * out to show which name the launcher reports. */

void gtk_alignment_new(void) {}
void gtk_box_pack_start(void) {}
void gtk_button_new_with_label(void) {}
void gtk_container_add(void) {}
void gtk_container_set_border_width(void) {}
void gtk_exit(void) {}
void gtk_hbox_new(void) {}
void gtk_init(void) {}
void gtk_label_new(void) {}
void gtk_label_set_justify(void) {}
void gtk_main(void) {}
void gtk_main_iteration_do(void) {}
void gtk_main_quit(void) {}
void gtk_menu_append(void) {}
void gtk_menu_get_active(void) {}
void gtk_menu_item_new_with_label(void) {}
void gtk_menu_new(void) {}
void gtk_misc_set_alignment(void) {}
void gtk_object_get_data(void) {}
void gtk_object_set_data(void) {}
void gtk_object_set_data_full(void) {}
void gtk_option_menu_new(void) {}
void gtk_option_menu_set_history(void) {}
void gtk_option_menu_set_menu(void) {}
void gtk_pixmap_new(void) {}
#ifndef OMIT_GTK_SET_LOCALE
void gtk_set_locale(void) {}
#endif
void gtk_signal_connect(void) {}
void gtk_signal_disconnect(void) {}
void gtk_table_attach(void) {}
void gtk_table_new(void) {}
void gtk_table_set_col_spacings(void) {}
void gtk_vbox_new(void) {}
void gtk_widget_destroy(void) {}
void gtk_widget_get_visual(void) {}
void gtk_widget_hide(void) {}
void gtk_widget_ref(void) {}
void gtk_widget_show(void) {}
void gtk_widget_unref(void) {}
void gtk_window_new(void) {}
void gtk_window_set_modal(void) {}
void gtk_window_set_policy(void) {}
void gtk_window_set_position(void) {}
void gtk_window_set_title(void) {}
