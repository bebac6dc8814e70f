/*
 * Shows a modal settings dialog before the show, using GDK and GTK 1.2 loaded at run time. The
 * constructor opens both libraries and resolves each function into a Launcher member, and keeps
 * the handles only once every lookup has succeeded. run opens its own X connection to list the
 * server's video modes and the GL visuals the show can use, builds the window through
 * WindowBuilder, and runs the GTK main loop until the button ends it. Each menu item carries its
 * setting text as object data; after the loop, the texts of the active items go into the ParamMap.
 * Closing the window instead ends the program.
 */
#include "Launcher.h"

#include "Exception.h"
#include "Image.h"
#include "LauncherSystem.h"
#include "ParamMap.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// gboolean values for the loaded GTK calls, defined here because no GTK header is included.
constexpr gboolean FALSE = 0;
constexpr gboolean TRUE = 1;

// Index into the constructor's array of library handles.
enum LibraryIndex { GDK, GTK };

// Closes a loaded library unless the launcher keeps it: when a later
// library or function is missing, the constructor throws and no destructor
// of the launcher would ever release the handles.
struct LibraryHandle {
    void* handle = nullptr;

    // Closes the library only if keep has not taken the handle.
    ~LibraryHandle()
    {
        if (handle)
            dlclose(handle);
    }
    // Gives up ownership: the library stays loaded for the rest of the process, and the destructor
    // then does nothing.
    void* keep()
    {
        void* kept = handle;
        handle = nullptr;
        return kept;
    }
};

// "name: reason". The reason is the system's error text when errno holds
// one; this C library leaves errno at 0 after a failed dlopen or dlsym, and
// "Success" would be no reason, so the loader's own text says what failed.
// It begins with the library's name when a library is missing: not twice.
NonFatalException* load_error(const char* name, int error)
{
    // A set errno wins; dlerror is read only when errno is 0.
    if (error != 0)
        return new NonFatalException(name, std::strerror(error));
    const char* reason = dlerror();
    // dlerror returns null when no error is pending.
    if (!reason)
        return new NonFatalException(name, "not found");
    // Example: for libgtk-1.2.so.0 with the reason "libgtk-1.2.so.0: cannot open shared object
    // file", the reason begins with the name and ": ", so it is used alone.
    size_t length = std::strlen(name);
    if (std::strncmp(reason, name, length) == 0 && std::strncmp(reason + length, ": ", 2) == 0)
        return new NonFatalException(reason);
    return new NonFatalException(name, reason);
}

void open_library(LibraryHandle& library, const char* file_name, int flags)
{
    // errno is cleared first, so load_error can tell a system error from none.
    errno = 0;
    library.handle = dlopen(file_name, flags);
    if (!library.handle)
        throw load_error(file_name, errno);
}

void* look_up_address(void* library, const char* name)
{
    // Clears any earlier pending error, so the text load_error reads belongs to this dlsym; a null
    // address counts as missing.
    dlerror();
    errno = 0;
    void* address = dlsym(library, name);
    if (!address)
        throw load_error(name, errno);
    return address;
}

template <typename Function>
void look_up(void* library, const char* name, Function*& field)
{
    // The pointer type is deduced from the member being filled, so each lookup matches its
    // declaration.
    field = reinterpret_cast<Function*>(look_up_address(library, name));
}

// The launcher's own connection, for the mode and visual lists only.
class Connection {
public:
    // display is null when XOpenDisplay fails, and run checks for that. close can run early and
    // again in the destructor.
    Connection() : display(XOpenDisplay(nullptr)) {}
    ~Connection() { close(); }
    void close()
    {
        if (display)
            XCloseDisplay(display);
        display = nullptr;
    }
    Display* display;

private:
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// The server's video modes. Holds whatever list the server hands out, also
// an empty one, so that it is freed on every path.
class ModeList {
public:
    // count stays 0 and modes stays null when get_modes fails, so the callers see an empty list.
    ModeList(LauncherSystem& system, Display* display) : system(system)
    {
        // Asked first: the mode calls on a server without the extension
        // make Xlib print its own error.
        if (!system.has_mode_extension(display))
            throw new NonFatalException("the X server has no video-mode extension");
        // On failure the count may be set already, the list is not.
        if (!system.get_modes(display, DefaultScreen(display), &count, &modes))
            count = 0;
    }
    ~ModeList() { system.free_modes(modes); }

    LauncherSystem& system;
    int count = 0;
    XF86VidModeModeInfo** modes = nullptr;

private:
    ModeList(const ModeList&) = delete;
    ModeList& operator=(const ModeList&) = delete;
};

class VisualList {
public:
    // Lists the visuals of the default screen (only the screen field of the pattern is matched); a
    // null list counts as empty.
    VisualList(LauncherSystem& system, Display* display) : system(system)
    {
        XVisualInfo pattern = {};
        pattern.screen = DefaultScreen(display);
        visuals = system.get_visuals(display, VisualScreenMask, &pattern, &count);
        if (!visuals)
            count = 0;
    }
    ~VisualList() { system.free_visuals(visuals); }

    LauncherSystem& system;
    XVisualInfo* visuals = nullptr;
    int count = 0;

private:
    VisualList(const VisualList&) = delete;
    VisualList& operator=(const VisualList&) = delete;
};

// Colour and z-buffer bits of a visual the show can use: GL, double
// buffered, at least 4 stencil bits.
bool usable(LauncherSystem& system, Display* display, XVisualInfo* visual, int* colour_bits, int* depth_bits)
{
    int value = 0;
    // Each check also fails when the query itself fails (a non-zero return). Example: a
    // double-buffered GL visual with 0 stencil bits is refused at the third check.
    if (system.get_config(display, visual, GLX_USE_GL, &value) != 0 || !value)
        return false;
    if (system.get_config(display, visual, GLX_DOUBLEBUFFER, &value) != 0 || !value)
        return false;
    if (system.get_config(display, visual, GLX_STENCIL_SIZE, &value) != 0 || value < 4)
        return false;
    // Only here are the caller's outputs written. The colour bits are GLX_BUFFER_SIZE, the bits of
    // the whole colour buffer.
    return system.get_config(display, visual, GLX_BUFFER_SIZE, colour_bits) == 0 &&
           system.get_config(display, visual, GLX_DEPTH_SIZE, depth_bits) == 0;
}

// A setting text that outlives the menus: the settings keep pointing at it.
char* copy(const char* text)
{
    // strdup returns null only when memory runs out, which is treated as fatal.
    char* kept = strdup(text);
    if (!kept)
        throw new FatalException("Out of memory");
    return kept;
}

// Builds the window through the loaded functions.
class WindowBuilder {
public:
    // gtk is the Launcher whose loaded functions are called. start_window must run first, because
    // named and the other helpers attach data to window.
    explicit WindowBuilder(Launcher& gtk) : gtk(gtk) {}

    void start_window()
    {
        // The window stores itself under "config". It is modal and centred, and set_policy with
        // all three FALSE keeps the user from resizing it.
        window = gtk.gtk_window_new(GTK_WINDOW_DIALOG);
        gtk.gtk_object_set_data(window, "config", window);
        gtk.gtk_window_set_title(window, "Nimbra demo configuration (GLX/X11)");
        gtk.gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        gtk.gtk_window_set_modal(window, TRUE);
        gtk.gtk_window_set_policy(window, FALSE, FALSE, FALSE);
    }

    // Referenced and stored on the window, so that destroying the window
    // releases it; shown.
    GtkWidget* named(const char* name, GtkWidget* widget)
    {
        // The extra reference keeps the widget alive as long as the window; gtk_widget_unref drops
        // it when the window's data is destroyed.
        gtk.gtk_widget_ref(widget);
        gtk.gtk_object_set_data_full(window, name, widget, reinterpret_cast<GtkDestroyNotify>(gtk.gtk_widget_unref));
        gtk.gtk_widget_show(widget);
        return widget;
    }

    GtkWidget* box(const char* name, GtkWidget* widget, guint border)
    {
        // A named container with a border of the given width in pixels.
        named(name, widget);
        gtk.gtk_container_set_border_width(widget, border);
        return widget;
    }

    void add_picture(GtkWidget* box)
    {
        // Loads the logo and draws its pixels into a server pixmap of the window's depth, then
        // wraps that pixmap in a widget; the gc and this code's pixmap reference are released once
        // the widget exists.
        std::unique_ptr<Image> picture(Image::load("launcherlogo.png"));
        if (picture->get_bpp() != 32)
            throw new NonFatalException("Launcher logo must be 32bpp");
        int width = picture->get_width();
        int height = picture->get_height();
        GdkVisual* visual = gtk.gtk_widget_get_visual(window);
        GdkPixmap* pixmap = gtk.gdk_pixmap_new(nullptr, width, height, visual->depth);
        GdkGC* gc = gtk.gdk_gc_new(pixmap);
        gtk.gdk_rgb_init();
        // The fourth byte of each pixel, the picture's alpha, is not drawn.
        gtk.gdk_draw_rgb_32_image(pixmap, gc, 0, 0, width, height, GDK_RGB_DITHER_NONE,
                                  static_cast<guchar*>(picture->get_data()), width * 4);
        GtkWidget* pixmap1 = gtk.gtk_pixmap_new(pixmap, nullptr);
        gtk.gdk_gc_unref(gc);
        gtk.gdk_pixmap_unref(pixmap);
        picture.reset();
        named("pixmap1", pixmap1);
        gtk.gtk_box_pack_start(box, pixmap1, FALSE, TRUE, 0);
    }

    void label(GtkWidget* table, const char* name, const char* text, guint row)
    {
        // A left-aligned label in column 0 of the row, filling the cell horizontally.
        GtkWidget* widget = named(name, gtk.gtk_label_new(text));
        gtk.gtk_table_attach(table, widget, 0, 1, row, row + 1, GTK_FILL, GtkAttachOptions(0), 0, 0);
        gtk.gtk_label_set_justify(widget, GTK_JUSTIFY_LEFT);
        gtk.gtk_misc_set_alignment(widget, 0, 0.5f);
    }

    void spacer(GtkWidget* table, const char* name, guint row, int yoptions)
    {
        // An empty label in column 0 whose vertical options let the row take up spare height.
        GtkWidget* widget = named(name, gtk.gtk_label_new(""));
        gtk.gtk_table_attach(table, widget, 0, 1, row, row + 1, GtkAttachOptions(0), GtkAttachOptions(yoptions), 0,
                             0);
        gtk.gtk_misc_set_alignment(widget, 0, 0.5f);
    }

    // The drop-down in column 1 of row; returns its (unnamed) menu.
    GtkWidget* drop_down(GtkWidget* table, const char* name, guint row, GtkWidget** option_menu)
    {
        *option_menu = named(name, gtk.gtk_option_menu_new());
        // The menu is not attached here; attach or gtk_option_menu_set_menu does that once it is
        // filled.
        gtk.gtk_table_attach(table, *option_menu, 1, 2, row, row + 1, GTK_FILL, GtkAttachOptions(0), 0, 0);
        return gtk.gtk_menu_new();
    }

    GtkWidget* entry(GtkWidget* menu, const char* label, const char* key, const char* value)
    {
        // Each item carries its setting text under key, a copy that outlives the menu;
        // write_choice reads it back from the active item.
        GtkWidget* item = gtk.gtk_menu_item_new_with_label(label);
        gtk.gtk_widget_show(item);
        gtk.gtk_menu_append(menu, item);
        gtk.gtk_object_set_data(item, key, copy(value));
        return item;
    }

    // Sorted by size; the last 640x480 entry is preselected, else the first.
    void fill_resolutions(GtkWidget* menu, LauncherSystem& system, Display* display, guint* preselected)
    {
        // ModeList throws when the extension is missing; an empty list is refused here.
        ModeList list(system, display);
        if (list.count < 1)
            throw new NonFatalException("the X server lists no video modes");
        // Sorts the server's pointer array in place with compare_mode_lines; ModeList still frees
        // it afterwards.
        std::qsort(list.modes, static_cast<size_t>(list.count), sizeof *list.modes, compare_mode_lines);
        *preselected = 0;
        for (int i = 0; i < list.count; ++i) {
            const XF86VidModeModeInfo& mode = *list.modes[i];
            char label[32], width[16], height[16];
            // Example: a 1024x768 mode gives the label "1024x768", xres "1024" and yres "768".
            std::snprintf(label, sizeof label, "%ux%u", mode.hdisplay, mode.vdisplay);
            std::snprintf(width, sizeof width, "%u", mode.hdisplay);
            std::snprintf(height, sizeof height, "%u", mode.vdisplay);
            GtkWidget* item = entry(menu, label, "xres", width);
            gtk.gtk_object_set_data(item, "yres", copy(height));
            // When several modes are 640x480, the index of the last one wins.
            if (mode.hdisplay == 640 && mode.vdisplay == 480)
                *preselected = static_cast<guint>(i);
        }
    }

    // One entry per (colour bits, z-buffer bits) pair, the first visual of
    // the list standing for it.
    void fill_visuals(GtkWidget* menu, LauncherSystem& system, Display* display, guint* best)
    {
        VisualList list(system, display);
        std::vector<std::pair<int, int>> listed;
        int best_colour = 0, best_depth = 0;
        for (int i = 0; i < list.count; ++i) {
            int colour = 0, depth = 0;
            if (!usable(system, display, &list.visuals[i], &colour, &depth))
                continue;
            std::pair<int, int> bits(colour, depth);
            if (std::find(listed.begin(), listed.end(), bits) != listed.end())
                continue;
            char label[64], id[32];
            std::snprintf(label, sizeof label, "%dbpp, %d-bits Z-buffer", colour, depth);
            std::snprintf(id, sizeof id, "%lu", static_cast<unsigned long>(list.visuals[i].visualid));
            entry(menu, label, "visual_id", id);
            // best is the item's menu index (listed.size() before the push). It moves to the most
            // colour bits and, among equals, to the most depth bits, and a later tie wins.
            // Example: pairs (16,16), (24,16) and (24,24) give best 2.
            if (colour > best_colour || (colour == best_colour && depth >= best_depth)) {
                *best = static_cast<guint>(listed.size());
                best_colour = colour;
                best_depth = depth;
            }
            listed.push_back(bits);
        }
        // Unlike the other list failures, this one is a FatalException.
        if (listed.empty())
            throw new FatalException("No usable visuals!");
    }

    void fill_sound(GtkWidget* menu, LauncherSystem& system)
    {
        // "Yes" is offered once, if any listed sound device can be opened for reading and writing;
        // "No" always follows. With no such device, "No" is the only item.
        for (const char* device : system.sound_devices) {
            if (access(device, R_OK | W_OK) == 0) {
                entry(menu, "Yes", "sound", "yes");
                break;
            }
        }
        entry(menu, "No", "sound", "no");
    }

    void attach(GtkWidget* option_menu, GtkWidget* menu, guint preselected)
    {
        // Gives the filled menu to its option menu and selects the item at index preselected.
        gtk.gtk_option_menu_set_menu(option_menu, menu);
        gtk.gtk_option_menu_set_history(option_menu, preselected);
    }

    void write_choice(GtkWidget* menu, const char* key, ParamMap* settings)
    {
        // Stores the active item's text pointer for the key, the copy made by entry, in settings.
        GtkWidget* active = gtk.gtk_menu_get_active(menu);
        settings->set(key, gtk.gtk_object_get_data(active, key));
    }

    Launcher& gtk;
    GtkWidget* window = nullptr;
};

} // namespace

Launcher::Launcher()
    : system(&LauncherSystem::standard)
{
    LibraryHandle libraries[2];
    // GDK is loaded with RTLD_GLOBAL, so its symbols are available to GTK, which is loaded next.
    open_library(libraries[GDK], "libgdk-1.2.so.0", RTLD_NOW | RTLD_GLOBAL);
    open_library(libraries[GTK], "libgtk-1.2.so.0", RTLD_NOW);

    // In this order: the first one missing is the one reported.
    void* gdk = libraries[GDK].handle;
    look_up(gdk, "gdk_pixmap_new", gdk_pixmap_new);
    look_up(gdk, "gdk_pixmap_unref", gdk_pixmap_unref);
    look_up(gdk, "gdk_gc_new", gdk_gc_new);
    look_up(gdk, "gdk_gc_unref", gdk_gc_unref);
    look_up(gdk, "gdk_rgb_init", gdk_rgb_init);
    look_up(gdk, "gdk_draw_rgb_32_image", gdk_draw_rgb_32_image);
    void* gtk = libraries[GTK].handle;
    look_up(gtk, "gtk_alignment_new", gtk_alignment_new);
    look_up(gtk, "gtk_box_pack_start", gtk_box_pack_start);
    look_up(gtk, "gtk_button_new_with_label", gtk_button_new_with_label);
    look_up(gtk, "gtk_container_add", gtk_container_add);
    look_up(gtk, "gtk_container_set_border_width", gtk_container_set_border_width);
    look_up(gtk, "gtk_exit", gtk_exit);
    look_up(gtk, "gtk_hbox_new", gtk_hbox_new);
    look_up(gtk, "gtk_label_new", gtk_label_new);
    look_up(gtk, "gtk_label_set_justify", gtk_label_set_justify);
    look_up(gtk, "gtk_main_iteration_do", gtk_main_iteration_do);
    look_up(gtk, "gtk_main_quit", gtk_main_quit);
    look_up(gtk, "gtk_menu_append", gtk_menu_append);
    look_up(gtk, "gtk_menu_get_active", gtk_menu_get_active);
    look_up(gtk, "gtk_menu_item_new_with_label", gtk_menu_item_new_with_label);
    look_up(gtk, "gtk_menu_new", gtk_menu_new);
    look_up(gtk, "gtk_misc_set_alignment", gtk_misc_set_alignment);
    look_up(gtk, "gtk_object_get_data", gtk_object_get_data);
    look_up(gtk, "gtk_object_set_data", gtk_object_set_data);
    look_up(gtk, "gtk_object_set_data_full", gtk_object_set_data_full);
    look_up(gtk, "gtk_option_menu_new", gtk_option_menu_new);
    look_up(gtk, "gtk_option_menu_set_history", gtk_option_menu_set_history);
    look_up(gtk, "gtk_option_menu_set_menu", gtk_option_menu_set_menu);
    look_up(gtk, "gtk_pixmap_new", gtk_pixmap_new);
    look_up(gtk, "gtk_signal_connect", gtk_signal_connect);
    look_up(gtk, "gtk_signal_disconnect", gtk_signal_disconnect);
    look_up(gtk, "gtk_table_attach", gtk_table_attach);
    look_up(gtk, "gtk_table_new", gtk_table_new);
    look_up(gtk, "gtk_table_set_col_spacings", gtk_table_set_col_spacings);
    look_up(gtk, "gtk_vbox_new", gtk_vbox_new);
    look_up(gtk, "gtk_widget_destroy", gtk_widget_destroy);
    look_up(gtk, "gtk_widget_get_visual", gtk_widget_get_visual);
    look_up(gtk, "gtk_widget_hide", gtk_widget_hide);
    look_up(gtk, "gtk_widget_ref", gtk_widget_ref);
    look_up(gtk, "gtk_widget_show", gtk_widget_show);
    look_up(gtk, "gtk_widget_unref", gtk_widget_unref);
    look_up(gtk, "gtk_window_new", gtk_window_new);
    look_up(gtk, "gtk_window_set_modal", gtk_window_set_modal);
    look_up(gtk, "gtk_window_set_policy", gtk_window_set_policy);
    look_up(gtk, "gtk_window_set_position", gtk_window_set_position);
    look_up(gtk, "gtk_window_set_title", gtk_window_set_title);
    look_up(gtk, "gtk_init", gtk_init);
    look_up(gtk, "gtk_main", gtk_main);
    look_up(gtk, "gtk_set_locale", gtk_set_locale);

    // Reached only when every lookup has succeeded; a throw before this closes both handles
    // through LibraryHandle.
    libraries[GDK].keep();
    libraries[GTK].keep();
}

int compare_mode_lines(const void* a, const void* b)
{
    // The list holds pointers: compare the records they point to.
    const XF86VidModeModeInfo& first = **static_cast<XF86VidModeModeInfo* const*>(a);
    const XF86VidModeModeInfo& second = **static_cast<XF86VidModeModeInfo* const*>(b);
    // Orders by width, then by height: 800x600 sorts before 1024x600, and 1024x600 before
    // 1024x768.
    if (first.hdisplay != second.hdisplay)
        return first.hdisplay < second.hdisplay ? -1 : 1;
    if (first.vdisplay != second.vdisplay)
        return first.vdisplay < second.vdisplay ? -1 : 1;
    return 0;
}

// GTK calls signal handlers with the object and the handler's data.
static void quit_main_loop(GtkWidget*, gpointer launcher)
{
    // Ends gtk_main in run, which then reads the choices.
    static_cast<Launcher*>(launcher)->gtk_main_quit();
}

static void exit_program(GtkWidget*, gpointer launcher)
{
    // Connected to the window's destroy signal: closing the dialog ends the program with status 0
    // instead of returning to run.
    static_cast<Launcher*>(launcher)->gtk_exit(0);
}

void Launcher::run(int* argc, char*** argv, ParamMap* settings)
{
    Connection connection;
    if (!connection.display)
        throw new NonFatalException("cannot open the X display");

    gtk_set_locale();
    // gtk_init takes its own options out of argc and argv.
    gtk_init(argc, argv);

    WindowBuilder build(*this);
    build.start_window();
    GtkWidget* window = build.window;
    // The layout is window, then alignment, then vbox2, which holds hbox2 (logo and table) above
    // hbox4 (button).
    GtkWidget* alignment1 = build.named("alignment1", gtk_alignment_new(0.5f, 0.5f, 1.0f, 1.0f));
    gtk_container_add(window, alignment1);
    GtkWidget* vbox2 = build.named("vbox2", gtk_vbox_new(FALSE, 0));
    gtk_container_add(alignment1, vbox2);
    GtkWidget* hbox2 = build.named("hbox2", gtk_hbox_new(FALSE, 10));
    gtk_box_pack_start(vbox2, hbox2, TRUE, TRUE, 0);
    gtk_container_set_border_width(hbox2, 5);

    build.add_picture(hbox2);

    // Six rows by two columns: a spacer in row 0, resolution in 1, window mode in 2, visual in 3,
    // sound in 4 and a spacer in 5.
    GtkWidget* table2 = build.named("table2", gtk_table_new(6, 2, FALSE));
    gtk_box_pack_start(hbox2, table2, TRUE, FALSE, 0);
    gtk_table_set_col_spacings(table2, 7);
    build.label(table2, "mode_label", "Window mode:", 2);
    build.label(table2, "vis_label", "OpenGL visual:", 3);

    GtkWidget* res_menu;
    GtkWidget* resolutions = build.drop_down(table2, "res_menu", 1, &res_menu);
    guint preselected = 0;
    build.fill_resolutions(resolutions, *system, connection.display, &preselected);
    build.attach(res_menu, resolutions, preselected);

    GtkWidget* fullscreenmenu;
    GtkWidget* window_modes = build.drop_down(table2, "fullscreenmenu", 2, &fullscreenmenu);
    build.entry(window_modes, "Fullscreen", "fullscreen", "yes");
    build.entry(window_modes, "Windowed", "fullscreen", "no");
    // Fullscreen, the first item, is preselected.
    build.attach(fullscreenmenu, window_modes, 0);

    GtkWidget* visualmenu;
    GtkWidget* visuals = build.drop_down(table2, "visualmenu", 3, &visualmenu);
    guint best = 0;
    build.fill_visuals(visuals, *system, connection.display, &best);
    build.attach(visualmenu, visuals, best);
    // The launcher's connection is needed only for the mode and visual lists, so it is closed
    // before the sound menu and the main loop.
    connection.close();

    build.label(table2, "sound_label", "Sound:", 4);
    GtkWidget* soundmenu;
    GtkWidget* sound = build.drop_down(table2, "soundmenu", 4, &soundmenu);
    build.fill_sound(sound, *system);
    // No history is set here, so the menu starts on its first item.
    gtk_option_menu_set_menu(soundmenu, sound);

    build.label(table2, "res_label", "Screen resolution:", 1);
    build.spacer(table2, "spacefiller1", 0, GTK_EXPAND | GTK_FILL);
    build.spacer(table2, "spacefiller2", 5, GTK_EXPAND);

    GtkWidget* hbox4 = build.named("hbox4", gtk_hbox_new(FALSE, 0));
    gtk_box_pack_start(vbox2, hbox4, FALSE, FALSE, 0);
    gtk_container_set_border_width(hbox4, 4);
    GtkWidget* ok = build.named("ok", gtk_button_new_with_label("Ninja!"));
    gtk_box_pack_start(hbox4, ok, TRUE, TRUE, 1);
    gtk_signal_connect(ok, "clicked", reinterpret_cast<GtkSignalFunc>(quit_main_loop), this);
    // The handler id is kept so that the handler can be disconnected before the window is
    // destroyed below.
    guint destroy_handler =
        gtk_signal_connect(window, "destroy", reinterpret_cast<GtkSignalFunc>(exit_program), this);

    gtk_widget_show(window);
    // Blocks until the button's handler calls gtk_main_quit; if the window is destroyed instead,
    // exit_program ends the process.
    gtk_main();

    // xres and yres both come from the resolution menu's active item, which carries both keys.
    build.write_choice(resolutions, "xres", settings);
    build.write_choice(resolutions, "yres", settings);
    build.write_choice(window_modes, "fullscreen", settings);
    build.write_choice(visuals, "visual_id", settings);
    build.write_choice(sound, "sound", settings);

    // Disconnected first, so destroying the window here does not run exit_program.
    gtk_signal_disconnect(window, destroy_handler);
    gtk_widget_hide(window);
    gtk_widget_destroy(window);
    // Lets the window disappear before the show's window opens.
    gtk_main_iteration_do(FALSE);
}
