#include "Launcher.h"

#include "Exception.h"

#include <dlfcn.h>

#include <memory>

struct Launcher::Functions {
    void* gdk_pixmap_new = nullptr;
    void* gdk_pixmap_unref = nullptr;
    void* gdk_gc_new = nullptr;
    void* gdk_gc_unref = nullptr;
    void* gdk_rgb_init = nullptr;
    void* gdk_draw_rgb_32_image = nullptr;
    void* gtk_alignment_new = nullptr;
    void* gtk_box_pack_start = nullptr;
    void* gtk_button_new_with_label = nullptr;
    void* gtk_container_add = nullptr;
    void* gtk_container_set_border_width = nullptr;
    void* gtk_exit = nullptr;
    void* gtk_hbox_new = nullptr;
    void* gtk_label_new = nullptr;
    void* gtk_label_set_justify = nullptr;
    void* gtk_main_iteration_do = nullptr;
    void* gtk_main_quit = nullptr;
    void* gtk_menu_append = nullptr;
    void* gtk_menu_get_active = nullptr;
    void* gtk_menu_item_new_with_label = nullptr;
    void* gtk_menu_new = nullptr;
    void* gtk_misc_set_alignment = nullptr;
    void* gtk_object_get_data = nullptr;
    void* gtk_object_set_data = nullptr;
    void* gtk_object_set_data_full = nullptr;
    void* gtk_option_menu_new = nullptr;
    void* gtk_option_menu_set_history = nullptr;
    void* gtk_option_menu_set_menu = nullptr;
    void* gtk_pixmap_new = nullptr;
    void* gtk_signal_connect = nullptr;
    void* gtk_signal_disconnect = nullptr;
    void* gtk_table_attach = nullptr;
    void* gtk_table_new = nullptr;
    void* gtk_table_set_col_spacings = nullptr;
    void* gtk_vbox_new = nullptr;
    void* gtk_widget_destroy = nullptr;
    void* gtk_widget_get_visual = nullptr;
    void* gtk_widget_hide = nullptr;
    void* gtk_widget_ref = nullptr;
    void* gtk_widget_show = nullptr;
    void* gtk_widget_unref = nullptr;
    void* gtk_window_new = nullptr;
    void* gtk_window_set_modal = nullptr;
    void* gtk_window_set_policy = nullptr;
    void* gtk_window_set_position = nullptr;
    void* gtk_window_set_title = nullptr;
    void* gtk_init = nullptr;
    void* gtk_main = nullptr;
    void* gtk_set_locale = nullptr;
};

namespace {

enum LibraryIndex { GDK, GTK };

struct Entry {
    const char* name;
    LibraryIndex library;
    void* Launcher::Functions::*field;
};

using F = Launcher::Functions;

// Looked up in this order: the first one missing is the one reported.
const Entry entries[] = {
    {"gdk_pixmap_new", GDK, &F::gdk_pixmap_new},
    {"gdk_pixmap_unref", GDK, &F::gdk_pixmap_unref},
    {"gdk_gc_new", GDK, &F::gdk_gc_new},
    {"gdk_gc_unref", GDK, &F::gdk_gc_unref},
    {"gdk_rgb_init", GDK, &F::gdk_rgb_init},
    {"gdk_draw_rgb_32_image", GDK, &F::gdk_draw_rgb_32_image},
    {"gtk_alignment_new", GTK, &F::gtk_alignment_new},
    {"gtk_box_pack_start", GTK, &F::gtk_box_pack_start},
    {"gtk_button_new_with_label", GTK, &F::gtk_button_new_with_label},
    {"gtk_container_add", GTK, &F::gtk_container_add},
    {"gtk_container_set_border_width", GTK, &F::gtk_container_set_border_width},
    {"gtk_exit", GTK, &F::gtk_exit},
    {"gtk_hbox_new", GTK, &F::gtk_hbox_new},
    {"gtk_label_new", GTK, &F::gtk_label_new},
    {"gtk_label_set_justify", GTK, &F::gtk_label_set_justify},
    {"gtk_main_iteration_do", GTK, &F::gtk_main_iteration_do},
    {"gtk_main_quit", GTK, &F::gtk_main_quit},
    {"gtk_menu_append", GTK, &F::gtk_menu_append},
    {"gtk_menu_get_active", GTK, &F::gtk_menu_get_active},
    {"gtk_menu_item_new_with_label", GTK, &F::gtk_menu_item_new_with_label},
    {"gtk_menu_new", GTK, &F::gtk_menu_new},
    {"gtk_misc_set_alignment", GTK, &F::gtk_misc_set_alignment},
    {"gtk_object_get_data", GTK, &F::gtk_object_get_data},
    {"gtk_object_set_data", GTK, &F::gtk_object_set_data},
    {"gtk_object_set_data_full", GTK, &F::gtk_object_set_data_full},
    {"gtk_option_menu_new", GTK, &F::gtk_option_menu_new},
    {"gtk_option_menu_set_history", GTK, &F::gtk_option_menu_set_history},
    {"gtk_option_menu_set_menu", GTK, &F::gtk_option_menu_set_menu},
    {"gtk_pixmap_new", GTK, &F::gtk_pixmap_new},
    {"gtk_signal_connect", GTK, &F::gtk_signal_connect},
    {"gtk_signal_disconnect", GTK, &F::gtk_signal_disconnect},
    {"gtk_table_attach", GTK, &F::gtk_table_attach},
    {"gtk_table_new", GTK, &F::gtk_table_new},
    {"gtk_table_set_col_spacings", GTK, &F::gtk_table_set_col_spacings},
    {"gtk_vbox_new", GTK, &F::gtk_vbox_new},
    {"gtk_widget_destroy", GTK, &F::gtk_widget_destroy},
    {"gtk_widget_get_visual", GTK, &F::gtk_widget_get_visual},
    {"gtk_widget_hide", GTK, &F::gtk_widget_hide},
    {"gtk_widget_ref", GTK, &F::gtk_widget_ref},
    {"gtk_widget_show", GTK, &F::gtk_widget_show},
    {"gtk_widget_unref", GTK, &F::gtk_widget_unref},
    {"gtk_window_new", GTK, &F::gtk_window_new},
    {"gtk_window_set_modal", GTK, &F::gtk_window_set_modal},
    {"gtk_window_set_policy", GTK, &F::gtk_window_set_policy},
    {"gtk_window_set_position", GTK, &F::gtk_window_set_position},
    {"gtk_window_set_title", GTK, &F::gtk_window_set_title},
    {"gtk_init", GTK, &F::gtk_init},
    {"gtk_main", GTK, &F::gtk_main},
    {"gtk_set_locale", GTK, &F::gtk_set_locale},
};

// Closes a loaded library unless the launcher keeps it.
struct LibraryHandle {
    void* handle = nullptr;

    ~LibraryHandle()
    {
        if (handle)
            dlclose(handle);
    }
    void* keep()
    {
        void* kept = handle;
        handle = nullptr;
        return kept;
    }
};

// errno says nothing after a failed dlopen or dlsym; the loader's own text
// names the library or the symbol.
NonFatalException* load_error(const char* name)
{
    const char* reason = dlerror();
    if (!reason)
        return new NonFatalException(name, "not found");
    return new NonFatalException(reason);
}

void open_library(LibraryHandle& library, const char* file_name, int flags)
{
    library.handle = dlopen(file_name, flags);
    if (!library.handle)
        throw load_error(file_name);
}

void* look_up(void* library, const char* name)
{
    dlerror();
    void* address = dlsym(library, name);
    if (!address)
        throw load_error(name);
    return address;
}

} // namespace

Launcher::Launcher()
    : functions(nullptr)
{
    LibraryHandle libraries[2];
    open_library(libraries[GDK], "libgdk-1.2.so.0", RTLD_NOW | RTLD_GLOBAL);
    open_library(libraries[GTK], "libgtk-1.2.so.0", RTLD_NOW);

    std::unique_ptr<Functions> found(new Functions);
    for (const Entry& entry : entries)
        (*found).*entry.field = look_up(libraries[entry.library].handle, entry.name);

    libraries[GDK].keep();
    libraries[GTK].keep();
    functions = found.release();
}

void Launcher::run(int*, char***, ParamMap*)
{
    throw new NonFatalException("launcher window not available");
}
