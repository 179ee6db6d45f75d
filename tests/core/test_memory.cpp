/*
 * Checks what happens when memory runs out and how the dynamic array grows, shrinks and fails.
 * Each exit test runs its statement in a child process and matches the child's exit code and
 * standard error, so the test process itself carries on. The array tests fill a dyn_array through
 * its functions, or set its fields by hand to reach sizes that could not be filled for real.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "core/dyn_array.h"
#include "core/memory.h"

static void close_audio_hook() { fputs("audio closed\n", stderr); }
static void close_window_hook() { fputs("window closed\n", stderr); }

TEST(OutOfMemory, ClosesAudioThenWindowReportsAndExitsWithOne) {
  // The hooks print to standard error because that is the stream EXPECT_EXIT matches; their order
  // shows in the text.
  oom_hooks.close_audio = close_audio_hook;
  oom_hooks.close_window = close_window_hook;
  EXPECT_EXIT(xmalloc(SIZE_MAX / 2), ::testing::ExitedWithCode(1),
              "audio closed\nwindow closed\nError: Out of virtual memory");
}

TEST(OutOfMemory, EmptyHooksAreSkipped) {
  EXPECT_EXIT(xrealloc(nullptr, SIZE_MAX / 2), ::testing::ExitedWithCode(1), "Out of virtual memory");
}

TEST(OutOfMemory, FailedNewTakesTheSamePath) {
  install_out_of_memory_handler();
  // The sanitizers' operator new bypasses the handler, so call it as new would.
  std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  EXPECT_EXIT(handler(), ::testing::ExitedWithCode(1), "Out of virtual memory");
}

TEST(DynArray, StartsAtSixteenAndDoubles) {
  dyn_array a = dyn_array_of(sizeof(int));
  EXPECT_EQ(dyn_array_at(&a, 0), nullptr);
  // The steps stop at 1, 16, 32 and 64 elements. A full array has not grown yet: at 16 the
  // capacity is still 16.
  int expected_capacity[] = {16, 16, 32, 64};
  int appended = 0;
  for (int step = 0; step < 4; step++) {
    int target = step == 0 ? 1 : 16 << (step - 1);
    while (appended < target) {
      ASSERT_EQ(dyn_array_append(&a, &appended), 1);
      appended++;
    }
    EXPECT_EQ(a.capacity, expected_capacity[step]) << "after " << appended;
  }
  // The 65th element forces the growth to 128. Its value is 64, so it too equals its index.
  int extra = appended;
  dyn_array_append(&a, &extra);
  EXPECT_EQ(a.capacity, 128);
  for (int i = 0; i < a.count; i++)
    ASSERT_EQ(*dyn_array_item<int>(&a, i), i);
  EXPECT_EQ(dyn_array_at(&a, -1), nullptr);
  EXPECT_EQ(dyn_array_at(&a, a.count), nullptr);
  dyn_array_free(&a);
  EXPECT_EQ(a.count, 0);
}

TEST(DynArray, RemoveClosesTheGapAndIgnoresBadIndices) {
  dyn_array a = dyn_array_of(sizeof(int));
  for (int i = 0; i < 5; i++)
    dyn_array_append(&a, &i);
  // From 0 1 2 3 4, removing index 0 leaves 1 2 3 4, index 3 leaves 1 2 3, and index 1 leaves 1 3.
  for (int index : {-1, 5, 0, 3, 1}) // bad, bad, first, last, middle
    dyn_array_remove(&a, index);
  ASSERT_EQ(a.count, 2);
  EXPECT_EQ(*dyn_array_item<int>(&a, 0), 1);
  EXPECT_EQ(*dyn_array_item<int>(&a, 1), 3);
  dyn_array_free(&a);
}

TEST(DynArray, FailedGrowthKeepsTheArray) {
  dyn_array a = dyn_array_of(1 << 30); // doubling past 16 elements overflows int
  // One byte is enough, because the append has to fail before it touches an element.
  a.data = malloc(1);
  a.capacity = 1 << 30; // pretend full: the next append must grow past what fits
  a.count = a.capacity;
  char element[1] = {0};
  EXPECT_EQ(dyn_array_append(&a, element), 0);
  EXPECT_EQ(a.count, 1 << 30);
  free(a.data);
}

// Within the size bound, growth that the system cannot give is fatal.
TEST(DynArray, GrowthTheSystemRefusesTakesTheFatalPath) {
  dyn_array a = dyn_array_of(1 << 30);
  a.data = malloc(1);
  a.capacity = 1 << 29; // doubling asks for 2^60 bytes
  a.count = a.capacity;
  char element[1] = {0};
  EXPECT_EXIT(dyn_array_append(&a, element), ::testing::ExitedWithCode(1), "Out of virtual memory");
  // The exit took place in the child, so this process still owns the block.
  free(a.data);
}
