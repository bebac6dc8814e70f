#include "Demo.h"
#include "ErrorReport.h"
#include "Exception.h"
#include "File.h"
#include "Registry.h"

#include <cstdlib>
#include <ctime>
#include <new>

namespace {

// Closes the window (restoring the video mode) and frees the script before
// the message is shown; a second failure on the way must not escape.
void release_after_error(Demo* demo, File* script)
{
    try {
        delete demo;
    } catch (...) {
    }
    try {
        delete script;
    } catch (...) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Demo* demo = nullptr;
    File* script = nullptr;
    const char* message = nullptr;
    try {
        demo = new Demo(argc, argv);
        script = File::open("demo.xml");
        register_factories(demo);
        demo->parse_script(script);
        delete script;
        script = nullptr;
        demo->play();
        delete demo;
        return 0;
    } catch (Exception* e) {
        message = e->get_message();
    } catch (std::bad_alloc&) {
        message = "Out of memory!";
    }
    release_after_error(demo, script);
    report_unhandled(message);
    return 1;
}
