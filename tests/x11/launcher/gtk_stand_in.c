/* Stand-in for the GTK 1.2 library in launcher tests, with GTK 1.2's
 * signatures. It keeps the widget tree, the object data and the signal
 * handlers it is given, and plays the viewer:
 *
 *   GTK_STAND_IN_REPORT   file that receives a log of the calls that
 *                         matter and, when gtk_main starts, the widget tree
 *   GTK_STAND_IN_ACTIONS  what the viewer does inside gtk_main, in order,
 *                         separated by spaces: "NAME=INDEX" chooses entry
 *                         INDEX of the drop-down stored on the window as
 *                         NAME, "press" clicks the button stored as "ok",
 *                         "close" closes the window as the window manager
 *                         does. Unset: "press".
 *
 * A variant leaves one function out to show which name the launcher
 * reports. */

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Each handler is called with the object that emits the signal and the data pointer given when it
   was connected. */
typedef void (*Handler)(void* object, void* data);
typedef void (*Release)(void* data);

/* One entry of a widget's object data. The entries form a singly linked list in the order their
   keys were first set, and release runs on the value when it is replaced or its widget is
   destroyed. */
typedef struct Data {
    char* key;
    void* value;
    Release release;
    struct Data* next;
} Data;

/* Disconnecting only clears connected and keeps the slot, so a slot is never reused and stays
   counted against the limit of four per widget. */
typedef struct Connection {
    unsigned id;
    char* signal;
    Handler handler;
    void* data;
    int connected;
} Connection;

typedef struct Widget Widget;
struct Widget {
    const char* kind;
    char* text;
    /* add_setting appends here, and text past 511 characters is silently dropped by vsnprintf. */
    char settings[512]; /* properties in the order they were set */
    char placement[128];
    /* Only gtk_table_attach sets these; every other widget keeps 0,0. */
    int top, left;      /* table cell, for ordering the report */
    int shown, refs, destroyed;
    Widget* parent;
    Widget** children;
    int child_count;
    Data* data;
    Connection connections[4];
    int connection_count;
    Widget* menu;       /* option menu: its menu */
    int history;        /* option menu: entry set, -1 none */
    Widget* active;     /* menu: active item */
    void* pixmap;
};

/* Every window made by gtk_window_new, in creation order, never removed even after it is
   destroyed; the report, name lookups and "close" all walk this list. */
static Widget** windows;
static int window_count;
static unsigned next_connection = 1;
/* Set by gtk_main_quit to stop gtk_main's script, and cleared again when gtk_main returns. */
static int quit_requested;
static FILE* report_file;

void stand_in_pixmap_text(const void* pixmap, FILE* out);
void* gdk_pixmap_ref(void* pixmap);

static void fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "gtk stand-in: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    exit(98);
}

/* The report is opened lazily on first use and truncated once per process; when
   GTK_STAND_IN_REPORT is unset it goes to /dev/null, so logging always has a stream. */
static FILE* report(void)
{
    if (report_file)
        return report_file;
    const char* path = getenv("GTK_STAND_IN_REPORT");
    report_file = fopen(path ? path : "/dev/null", "w");
    if (!report_file)
        fail("cannot write %s", path);
    return report_file;
}

/* Flushes after every line, so the report already holds everything logged when the process dies
   without flushing stdio, for instance through abort. */
static void log_line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(report(), format, args);
    fputc('\n', report());
    fflush(report());
    va_end(args);
}

/* Appends at the current end of settings, and every caller's format begins with a space to
   separate the entries. When the buffer is full, used is 511 and only the terminator fits, so
   later settings vanish. */
static void add_setting(Widget* widget, const char* format, ...)
{
    size_t used = strlen(widget->settings);
    va_list args;
    va_start(args, format);
    vsnprintf(widget->settings + used, sizeof widget->settings - used, format, args);
    va_end(args);
}

/* kind is kept as the pointer given, while text is copied. calloc leaves the widget hidden,
   unreferenced and parentless, and history -1 marks that no option-menu entry is chosen. */
static Widget* new_widget(const char* kind, const char* text)
{
    Widget* widget = calloc(1, sizeof *widget);
    if (!widget)
        abort();
    widget->kind = kind;
    widget->text = text ? strdup(text) : NULL;
    widget->history = -1;
    return widget;
}

/* A widget can have only one parent, so a second add, pack, attach or menu append fails. Children
   keep the order they were added, which is the report's order except inside tables. */
static void adopt(Widget* parent, Widget* child)
{
    if (child->parent)
        fail("%s added twice", child->kind);
    Widget** grown = realloc(parent->children, sizeof *grown * (size_t)(parent->child_count + 1));
    if (!grown)
        abort();
    parent->children = grown;
    parent->children[parent->child_count++] = child;
    child->parent = parent;
}

/* The index is the attach-options bitmask with 1 expand, 2 shrink and 4 fill. For example, 5 gives
   "expand|fill", and anything outside 0..7 gives "invalid". */
static const char* attach_text(int options)
{
    static const char* names[] = { "none", "expand", "shrink", "expand|shrink",
                                   "fill", "expand|fill", "shrink|fill", "expand|shrink|fill" };
    return options >= 0 && options < 8 ? names[options] : "invalid";
}

/* Widgets */

Widget* gtk_window_new(int type)
{
    Widget* window = new_widget("window", NULL);
    /* Window type 0 is reported as toplevel and 1 as dialog. */
    add_setting(window, " type=%s", type == 1 ? "dialog" : type == 0 ? "toplevel" : "other");
    Widget** grown = realloc(windows, sizeof *grown * (size_t)(window_count + 1));
    if (!grown)
        abort();
    windows = grown;
    windows[window_count++] = window;
    return window;
}

void gtk_window_set_title(Widget* window, const char* title)
{
    add_setting(window, " title=\"%s\"", title);
}

void gtk_window_set_position(Widget* window, int position)
{
    add_setting(window, " position=%s", position == 1 ? "center" : "other");
}

void gtk_window_set_modal(Widget* window, int modal)
{
    add_setting(window, " modal=%d", modal);
}

void gtk_window_set_policy(Widget* window, int allow_shrink, int allow_grow, int auto_shrink)
{
    add_setting(window, " policy=%d,%d,%d", allow_shrink, allow_grow, auto_shrink);
}

Widget* gtk_alignment_new(float xalign, float yalign, float xscale, float yscale)
{
    Widget* widget = new_widget("alignment", NULL);
    add_setting(widget, " align=%g,%g scale=%g,%g", xalign, yalign, xscale, yscale);
    return widget;
}

static Widget* new_box(const char* kind, int homogeneous, int spacing)
{
    Widget* widget = new_widget(kind, NULL);
    add_setting(widget, " homogeneous=%d spacing=%d", homogeneous, spacing);
    return widget;
}

Widget* gtk_vbox_new(int homogeneous, int spacing)
{
    return new_box("vbox", homogeneous, spacing);
}

Widget* gtk_hbox_new(int homogeneous, int spacing)
{
    return new_box("hbox", homogeneous, spacing);
}

Widget* gtk_table_new(unsigned rows, unsigned columns, int homogeneous)
{
    Widget* widget = new_widget("table", NULL);
    add_setting(widget, " rows=%u columns=%u homogeneous=%d", rows, columns, homogeneous);
    return widget;
}

void gtk_table_set_col_spacings(Widget* table, unsigned spacing)
{
    add_setting(table, " column_spacing=%u", spacing);
}

Widget* gtk_label_new(const char* text)
{
    return new_widget("label", text);
}

void gtk_label_set_justify(Widget* label, int justify)
{
    add_setting(label, " justify=%s", justify == 0 ? "left" : "other");
}

void gtk_misc_set_alignment(Widget* misc, float xalign, float yalign)
{
    add_setting(misc, " align=%g,%g", xalign, yalign);
}

Widget* gtk_button_new_with_label(const char* text)
{
    return new_widget("button", text);
}

Widget* gtk_pixmap_new(void* pixmap, void* mask)
{
    Widget* widget = new_widget("pixmap", NULL);
    widget->pixmap = gdk_pixmap_ref(pixmap);
    if (mask)
        add_setting(widget, " mask");
    return widget;
}

Widget* gtk_option_menu_new(void)
{
    return new_widget("option_menu", NULL);
}

Widget* gtk_menu_new(void)
{
    return new_widget("menu", NULL);
}

Widget* gtk_menu_item_new_with_label(const char* text)
{
    return new_widget("item", text);
}

void gtk_menu_append(Widget* menu, Widget* item)
{
    adopt(menu, item);
}

void gtk_option_menu_set_menu(Widget* option_menu, Widget* menu)
{
    /* The menu is not adopted as a child; print_tree and gtk_widget_destroy reach it through this
       field instead. */
    option_menu->menu = menu;
}

/* As in GTK: without a menu there is no history to set. */
void gtk_option_menu_set_history(Widget* option_menu, unsigned index)
{
    Widget* menu = option_menu->menu;
    /* An index past the last entry, or a missing menu, leaves history and the active item
       unchanged. */
    if (!menu || index >= (unsigned)menu->child_count)
        return;
    option_menu->history = (int)index;
    menu->active = menu->children[index];
}

/* As in GTK: with no active item yet, the first one becomes active. */
Widget* gtk_menu_get_active(Widget* menu)
{
    /* Reading the active item can therefore change state: the first call on a fresh menu makes
       entry 0 active. */
    if (!menu->active && menu->child_count > 0)
        menu->active = menu->children[0];
    return menu->active;
}

void gtk_container_add(Widget* container, Widget* child)
{
    adopt(container, child);
    /* Placement is overwritten, not appended, by gtk_container_add, gtk_box_pack_start and
       gtk_table_attach. */
    snprintf(child->placement, sizeof child->placement, " added");
}

void gtk_container_set_border_width(Widget* container, unsigned width)
{
    add_setting(container, " border=%u", width);
}

void gtk_box_pack_start(Widget* box, Widget* child, int expand, int fill, unsigned padding)
{
    adopt(box, child);
    snprintf(child->placement, sizeof child->placement, " packed(expand=%d fill=%d padding=%u)", expand, fill,
             padding);
}

void gtk_table_attach(Widget* table, Widget* child, unsigned left, unsigned right, unsigned top, unsigned bottom,
                      int xoptions, int yoptions, unsigned xpadding, unsigned ypadding)
{
    adopt(table, child);
    child->top = (int)top;
    child->left = (int)left;
    snprintf(child->placement, sizeof child->placement,
             " cell(columns=%u-%u rows=%u-%u x=%s y=%s padding=%u,%u)", left, right, top, bottom,
             attach_text(xoptions), attach_text(yoptions), xpadding, ypadding);
}

void gtk_widget_show(Widget* widget)
{
    widget->shown = 1;
}

void gtk_widget_hide(Widget* widget)
{
    widget->shown = 0;
    /* Hiding is logged but showing is not; show state appears only as "hidden" in the tree. */
    log_line("hide %s", widget->kind);
}

Widget* gtk_widget_ref(Widget* widget)
{
    widget->refs++;
    return widget;
}

void gtk_widget_unref(Widget* widget)
{
    widget->refs--;
}

void* gtk_widget_get_visual(Widget* widget)
{
    /* GdkVisual begins with its type (true colour) and its depth. */
    static const int visual[8] = { 4, 24 };
    (void)widget;
    /* The same static block is returned for every widget: the first two ints are 4 and 24, and the
       rest are zero. */
    return (void*)visual;
}

/* Object data */

static Data* find_data(Widget* object, const char* key)
{
    for (Data* d = object->data; d; d = d->next) {
        if (strcmp(d->key, key) == 0)
            return d;
    }
    return NULL;
}

void gtk_object_set_data_full(Widget* object, const char* key, void* value, Release release)
{
    /* An existing key is updated in place, so it keeps its place in the list, and the old value's
       release runs before the new value is stored. A new key is copied and appended at the end. */
    Data* d = find_data(object, key);
    if (d) {
        if (d->release)
            d->release(d->value);
    } else {
        d = calloc(1, sizeof *d);
        if (!d)
            abort();
        d->key = strdup(key);
        d->next = NULL;
        Data** end = &object->data;
        while (*end)
            end = &(*end)->next;
        *end = d;
    }
    d->value = value;
    d->release = release;
}

void gtk_object_set_data(Widget* object, const char* key, void* value)
{
    gtk_object_set_data_full(object, key, value, NULL);
}

void* gtk_object_get_data(Widget* object, const char* key)
{
    Data* d = find_data(object, key);
    /* A missing key and a stored null both give null. */
    return d ? d->value : NULL;
}

/* Signals */

unsigned gtk_signal_connect(Widget* object, const char* signal, Handler handler, void* data)
{
    /* At most four connections per widget, counting disconnected ones. */
    if (object->connection_count == 4)
        fail("too many handlers");
    Connection* c = &object->connections[object->connection_count++];
    /* Ids come from one counter shared by all widgets, starting at 1, so an id names a single
       connection anywhere. */
    c->id = next_connection++;
    c->signal = strdup(signal);
    c->handler = handler;
    c->data = data;
    c->connected = 1;
    return c->id;
}

void gtk_signal_disconnect(Widget* object, unsigned id)
{
    for (int i = 0; i < object->connection_count; ++i) {
        if (object->connections[i].id == id && object->connections[i].connected) {
            object->connections[i].connected = 0;
            log_line("disconnect %s %s", object->kind, object->connections[i].signal);
            return;
        }
    }
    /* Disconnecting the same id twice reaches here, because the first call cleared connected. */
    fail("disconnect of unknown handler %u", id);
}

static void emit(Widget* object, const char* signal)
{
    for (int i = 0; i < object->connection_count; ++i) {
        Connection* c = &object->connections[i];
        /* connected is rechecked for each slot, so a handler that disconnects a later one keeps it
           from running in the same emission. */
        if (c->connected && strcmp(c->signal, signal) == 0)
            c->handler(object, c->data);
    }
}

/* References taken on the window's named widgets and not given back. */
static int references_left(Widget* window)
{
    int left = 0;
    for (Data* d = window->data; d; d = d->next) {
        if (d->value != window)
            left += ((Widget*)d->value)->refs;
    }
    return left;
}

void gtk_widget_destroy(Widget* widget)
{
    /* The destroyed flag makes repeat calls no-ops, so "destroy" is emitted once even when "close"
       or a handler destroys a window again. */
    if (widget->destroyed)
        return;
    widget->destroyed = 1;
    /* The signal fires before the children and the data are torn down, so its handlers still see
       the whole tree. */
    emit(widget, "destroy");
    for (int i = 0; i < widget->child_count; ++i)
        gtk_widget_destroy(widget->children[i]);
    if (widget->menu)
        gtk_widget_destroy(widget->menu);
    /* Releases run after the children are destroyed but the entries stay in the list. For example,
       a named widget holding refs=1 and stored with gtk_widget_unref drops to 0 here, so the log
       line reports 0 references left. */
    int released = 0;
    for (Data* d = widget->data; d; d = d->next) {
        if (d->release) {
            d->release(d->value);
            released++;
        }
    }
    if (strcmp(widget->kind, "window") == 0)
        log_line("destroy window: released %d data entries, %d references left", released, references_left(widget));
}

/* Main loop */

void gtk_exit(int status)
{
    log_line("exit %d", status);
    exit(status);
}

#ifndef OMIT_GTK_SET_LOCALE
char* gtk_set_locale(void)
{
    /* The empty name takes the locale from the environment. The decimal point is logged so the
       test can see whether that locale changes how numbers are written. */
    char* name = setlocale(LC_ALL, "");
    log_line("set_locale decimal_point=\"%s\"", localeconv()->decimal_point);
    return name;
}
#endif

void gtk_init(int* argc, char*** argv)
{
    /* (*argv)[*argc] must be the terminating null of main's argv, which a made-up count or array
       would not have. */
    if (!argc || !argv || (*argv)[*argc] != NULL)
        fail("gtk_init without the program's arguments");
    log_line("init argc=%d", *argc);
}

void gtk_main_quit(void)
{
    quit_requested = 1;
    log_line("main_quit");
}

int gtk_main_iteration_do(int blocking)
{
    /* No events are processed here; the call is only logged and always reports that nothing is
       pending. */
    log_line("main_iteration_do blocking=%d", blocking);
    return 0;
}

/* Gives the key under which any window stores this widget, searching windows in creation order and
   skipping a window's entry for itself. */
static const char* name_of(Widget* widget)
{
    for (int w = 0; w < window_count; ++w) {
        for (Data* d = windows[w]->data; d; d = d->next) {
            if (d->value == widget && d->value != windows[w])
                return d->key;
        }
    }
    return NULL;
}

static void print_data_of(FILE* out, Widget* widget)
{
    for (Data* d = widget->data; d; d = d->next) {
        /* On a window only the entries pointing back at the window are printed. On any other
           widget every value is printed as a C string, so such data must be text. */
        if (strcmp(widget->kind, "window") == 0) {
            if (d->value == widget)
                fprintf(out, " %s=self", d->key);
            continue;
        }
        fprintf(out, " %s=%s", d->key, (const char*)d->value);
    }
}

/* Named widgets: stored on their window with gtk_widget_unref as the
 * release function, which is what the report shows; anything else is
 * spelled out. */
static void print_name(FILE* out, Widget* widget)
{
    const char* name = name_of(widget);
    if (!name)
        return;
    for (int w = 0; w < window_count; ++w) {
        Data* d = find_data(windows[w], name);
        if (d && d->value == widget) {
            /* The release function is compared by address with this file's gtk_widget_unref. */
            if (d->release == (Release)gtk_widget_unref)
                fprintf(out, " \"%s\"", name);
            else
                fprintf(out, " \"%s\"(release=%s)", name, d->release ? "other" : "none");
            return;
        }
    }
}

/* Sorts a table's children by row, then by column. qsort is not stable, so two children in the
   same cell may print in either order. */
static int by_cell(const void* a, const void* b)
{
    const Widget* x = *(Widget* const*)a;
    const Widget* y = *(Widget* const*)b;
    if (x->top != y->top)
        return x->top - y->top;
    return x->left - y->left;
}

/* Prints one line per widget, indented two spaces per depth, then its children and last its option
   menu's menu. */
static void print_tree(FILE* out, Widget* widget, int depth)
{
    fprintf(out, "%*s%s", 2 * depth, "", widget->kind);
    print_name(out, widget);
    if (widget->text)
        fprintf(out, " text=\"%s\"", widget->text);
    if (!widget->shown)
        fprintf(out, " hidden");
    if (widget->refs)
        fprintf(out, " refs=%d", widget->refs);
    fputs(widget->settings, out);
    fputs(widget->placement, out);
    if (widget->history >= 0)
        fprintf(out, " history=%d", widget->history);
    print_data_of(out, widget);
    if (widget->pixmap) {
        fputc(' ', out);
        stand_in_pixmap_text(widget->pixmap, out);
    }
    fputc('\n', out);
    if (strcmp(widget->kind, "table") == 0)
        qsort(widget->children, (size_t)widget->child_count, sizeof *widget->children, by_cell);
    for (int i = 0; i < widget->child_count; ++i)
        print_tree(out, widget->children[i], depth + 1);
    if (widget->menu)
        print_tree(out, widget->menu, depth + 1);
}

static Widget* named_widget(const char* name)
{
    for (int w = 0; w < window_count; ++w) {
        Widget* widget = gtk_object_get_data(windows[w], name);
        if (widget)
            return widget;
    }
    /* fail exits, so the return below is never reached. */
    fail("no widget named %s", name);
    return NULL;
}

/* Unlike gtk_option_menu_set_history, an entry out of range is an error here. Choosing is logged
   but emits no signal. */
static void choose(const char* name, int index)
{
    Widget* option_menu = named_widget(name);
    Widget* menu = option_menu->menu;
    if (!menu || index < 0 || index >= menu->child_count)
        fail("%s has no entry %d", name, index);
    option_menu->history = index;
    menu->active = menu->children[index];
    log_line("choose %s %d", name, index);
}

static void act(const char* action)
{
    char name[64];
    int index;
    if (strcmp(action, "press") == 0) {
        log_line("press ok");
        emit(named_widget("ok"), "clicked");
    } else if (strcmp(action, "close") == 0) {
        log_line("close");
        /* Already destroyed windows are skipped by gtk_widget_destroy's flag. */
        for (int w = 0; w < window_count; ++w)
            gtk_widget_destroy(windows[w]);
    } else if (sscanf(action, "%63[^=]=%d", name, &index) == 2) {
        choose(name, index);
    } else {
        fail("unknown action %s", action);
    }
}

void gtk_main(void)
{
    log_line("main");
    /* The tree is printed before any action, so it shows the dialog as the launcher built it. */
    for (int w = 0; w < window_count; ++w)
        print_tree(report(), windows[w], 0);
    fflush(report());
    const char* actions = getenv("GTK_STAND_IN_ACTIONS");
    /* strtok_r writes into its string, so the environment value is copied first. */
    char* script = strdup(actions ? actions : "press");
    char* rest = script;
    /* Actions stop as soon as a handler calls gtk_main_quit. For example, with "size=1 press
       close", if pressing quits, "close" never runs. */
    for (char* action = strtok_r(script, " ", &rest); action && !quit_requested;
         action = strtok_r(NULL, " ", &rest))
        act(action);
    free(script);
    /* Running out of actions without a quit is an error, since there is no further event to wait
       for. */
    if (!quit_requested)
        fail("gtk_main: the viewer has nothing left to do");
    /* Cleared so a later gtk_main prints the tree again and replays the whole script from the
       start. */
    quit_requested = 0;
    log_line("main returns");
}
