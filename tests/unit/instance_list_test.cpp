/*
 * Checks a list that tracks which of its items is shown, and how that index moves as items are
 * removed, taken, added and chosen.
 */
#include <gtest/gtest.h>

#include "state/instance_list.h"

namespace lumenor {
namespace {

TEST(InstanceList, RemovingKeepsTheShownIndexInsideTheList) {
  // Removing the shown last item, index 2 of three, moves the index to 1; an emptied list goes
  // back to 0.
  struct Case {
    const char* name;
    InstanceList<int> before;
    int removed;
    InstanceList<int> after;
  };
  const Case cases[] = {
      {"after the shown one", {{1, 2, 3}, 0}, 3, {{1, 2}, 0}},
      {"the last, shown", {{1, 2, 3}, 2}, 3, {{1, 2}, 1}},
      {"the only one", {{1}, 0}, 1, {{}, 0}},
      {"none of them", {{1, 2}, 1}, 9, {{1, 2}, 1}},
  };
  for (const Case& c : cases) {
    InstanceList<int> list = c.before;
    list.remove_if([&](int i) { return i == c.removed; });
    EXPECT_EQ(list, c.after) << c.name;
  }
}

TEST(InstanceList, TakeAddAndShow) {
  // add() also shows the new item and returns its index; show() refuses index 3 with three items.
  InstanceList<int> list{{1, 2, 3}, 2};
  EXPECT_EQ(list.take(2), 3);
  EXPECT_EQ(list.active, 1u);
  EXPECT_EQ(list.add(4), 2u);
  EXPECT_EQ(*list.shown(), 4);
  EXPECT_FALSE(list.show(3));
  EXPECT_EQ(list.active, 2u);
  EXPECT_TRUE(list.show(0));
  EXPECT_EQ(*list.shown(), 1);
  EXPECT_EQ(InstanceList<int>{}.shown(), nullptr);
}

}  // namespace
}  // namespace lumenor
