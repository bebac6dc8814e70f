/*
 * Checks the exception classes, which are thrown and caught as pointers. It covers how their
 * constructors build messages, which catch clauses each class reaches, and how
 * Exception::release_all counts the objects still alive. It also drives CBoundary through a
 * callback loop that stands for a C library. In that loop guard runs a body and turns a thrown
 * exception into a false return, which stops the loop. It keeps the object until rethrow hands it
 * back with its dynamic type intact.
 */
#include "CBoundary.h"
#include "Exception.h"

#include <gtest/gtest.h>

TEST(Exception, OneTextCopiesAndTwoTextsJoinWithColonBlank)
{
    char text[] = "abc";
    Exception one(text);
    // Changed after construction to show that the one-text constructor keeps its own copy of the
    // characters rather than the caller's pointer.
    text[0] = 'x';
    EXPECT_STREQ("abc", one.get_message());
    EXPECT_STREQ("where: what", FatalException("where", "what").get_message());
    // An empty first text still gets the ': ' separator, so the message starts with it.
    EXPECT_STREQ(": what", NonFatalException("", "what").get_message());
    EXPECT_STREQ("key: Illegal boolean value!",
                 ValueNotSpecifiedException("key", "Illegal boolean value!").get_message());
}

TEST(Exception, CatchersFollowTheClassTree)
{
    // Handlers are tried in order, so the derived class must come before Exception or the base
    // would take every throw; each thrown object here is leaked and left for release_all.
    auto caught_as_fatal = [](auto* thrown) {
        try {
            throw thrown;
        } catch (FatalException*) {
            return true;
        } catch (Exception*) {
            return false;
        }
    };
    auto caught_as_nonfatal = [](auto* thrown) {
        try {
            throw thrown;
        } catch (NonFatalException*) {
            return true;
        } catch (Exception*) {
            return false;
        }
    };
    EXPECT_TRUE(caught_as_fatal(new ValueNotSpecifiedException("x")));
    EXPECT_FALSE(caught_as_fatal(new NonFatalException("x")));
    EXPECT_TRUE(caught_as_nonfatal(new FileNotFoundException("x")));
    EXPECT_FALSE(caught_as_nonfatal(new FatalException("x")));

    // A handler for a derived class does not accept a plain FatalException, so it passes out to
    // the enclosing FatalException handler.
    bool plain_fatal_taken_as_value = true;
    try {
        try {
            throw new FatalException("x");
        } catch (ValueNotSpecifiedException*) {
        }
    } catch (FatalException*) {
        plain_fatal_taken_as_value = false;
    }
    EXPECT_FALSE(plain_fatal_taken_as_value);
}

namespace {

// A C library stand-in: calls back until the callback says stop.
int run_c_library(int (*callback)(void*), void* user, int calls)
{
    // made also counts the call that returned zero, so a stop on the third call returns 3.
    int made = 0;
    while (made < calls) {
        ++made;
        if (!callback(user))
            break;
    }
    return made;
}

struct CallbackState {
    CBoundary boundary;
    int seen = 0;
};

int throwing_callback(void* user)
{
    CallbackState* state = static_cast<CallbackState*>(user);
    // seen reaches 3 on the third call; that body throws, guard returns false and the loop stops
    // with 3 calls made.
    return state->boundary.guard([&] {
        if (++state->seen == 3)
            throw new FileNotFoundException("x.png not found");
    });
}

} // namespace

TEST(CBoundary, StopsTheLibraryAndRethrowsTheSameObjectWithItsType)
{
    CallbackState state;
    int made = run_c_library(throwing_callback, &state, 10);
    EXPECT_EQ(3, made);
    EXPECT_TRUE(state.boundary.failed());
    try {
        state.boundary.rethrow();
        FAIL() << "nothing rethrown";
    } catch (FileNotFoundException* e) {
        EXPECT_STREQ("x.png not found", e->get_message());
    } catch (Exception* e) {
        ADD_FAILURE() << "type lost: " << e->get_message();
    }
    EXPECT_FALSE(state.boundary.failed());
    // The first rethrow cleared the pending object, so this call has nothing to throw.
    state.boundary.rethrow(); // nothing pending: no throw
}

TEST(CBoundary, LaterBodiesDoNotRunOnceOneHasFailed)
{
    CBoundary boundary;
    EXPECT_TRUE(boundary.guard([] {}));
    EXPECT_FALSE(boundary.guard([] { throw new FatalException("first"); }));
    bool ran = false;
    // Once a body has failed, guard returns false without running later bodies, so the first
    // exception stays the one rethrown.
    EXPECT_FALSE(boundary.guard([&] { ran = true; }));
    EXPECT_FALSE(ran);
    try {
        boundary.rethrow();
    } catch (FatalException* e) {
        EXPECT_STREQ("first", e->get_message());
    }
}

TEST(Exception, ReleaseAllDeletesExactlyTheLiveObjects)
{
    // Clears objects leaked by earlier tests, so the counts below cover only this test's objects.
    Exception::release_all();
    Exception* first = new FatalException("first");
    Exception* middle = new FileNotFoundException("where", "middle");
    Exception* last = new ValueNotSpecifiedException("last");
    delete middle;
    EXPECT_STREQ("first", first->get_message());
    EXPECT_STREQ("last", last->get_message());
    // Only first and last remain; middle was deleted directly and is no longer counted.
    EXPECT_EQ(2, Exception::release_all());
    EXPECT_EQ(0, Exception::release_all());
    delete new NonFatalException("alone");
    // An object created and deleted between two calls leaves nothing for release_all to delete.
    EXPECT_EQ(0, Exception::release_all());
}
