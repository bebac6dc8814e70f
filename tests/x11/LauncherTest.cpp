#include "Exception.h"
#include "Launcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string constructor_message()
{
    try {
        Launcher launcher;
    } catch (NonFatalException* e) {
        return e->get_message();
    } catch (Exception* e) {
        return std::string("not NonFatalException: ") + e->get_message();
    }
    return "(nothing thrown)";
}

// Runs the probe with the stand-ins of one case on the loader's path and
// returns what it printed, with its exit status when that is not 0 (as
// after a sanitizer report, which goes to standard error).
std::string probe(const std::string& stand_in_case)
{
    std::string command = "LD_LIBRARY_PATH='" LAUNCHER_STAND_IN_DIR "/" + stand_in_case +
                          "' '" LAUNCHER_PROBE_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "(popen failed)";
    std::string output;
    char buffer[256];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    int status = pclose(pipe);
    if (status != 0)
        output += "(exit status " + std::to_string(status) + ")";
    return output;
}

TEST(Launcher, WithoutGtkTheLoaderNamesTheMissingLibrary)
{
    EXPECT_EQ("libgdk-1.2.so.0: cannot open shared object file: No such file or directory",
              constructor_message());
}

TEST(Launcher, LoadsBothLibrariesAndKeepsThemLoaded)
{
    EXPECT_EQ("loaded\n"
              "libgdk-1.2.so.0 stays loaded\n"
              "libgtk-1.2.so.0 stays loaded\n",
              probe("complete"));
}

// The first name missing is reported with the loader's own text, and the
// libraries loaded so far are closed again.
TEST(Launcher, MissingLibraryOrFunctionIsNamedAndNothingStaysLoaded)
{
    const std::string dir = LAUNCHER_STAND_IN_DIR;
    struct Case {
        const char* stand_ins;
        std::string message;
    };
    const Case cases[] = {
        {"gdk_only", "libgtk-1.2.so.0: cannot open shared object file: No such file or directory"},
        {"no_gdk_draw_rgb_32_image",
         dir + "/no_gdk_draw_rgb_32_image/libgdk-1.2.so.0: undefined symbol: gdk_draw_rgb_32_image"},
        {"no_gtk_set_locale", dir + "/no_gtk_set_locale/libgtk-1.2.so.0: undefined symbol: gtk_set_locale"},
    };
    for (const Case& c : cases)
        EXPECT_EQ("NonFatalException: " + c.message + "\n", probe(c.stand_ins)) << c.stand_ins;
}

} // namespace
