/*
 * Checks that event numbers and Qt types map to each other both ways, also when threads race for a
 * new number, and that an event gives its number back.
 */
#include "vmevents.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

TEST(EventTable, KnownNumbersMapToDistinctRegisteredTypes)
{
    const int codes[] = {VM_EV_PREVIEW_FRAME, VM_EV_LOG_STRING,     VM_EV_FRAMEPOOL_ERROR, VM_EV_STARTUP,
                         VM_EV_EXIT,          VM_EV_RENDER_REFRESH, VM_EV_BIN_ICONS_START, VM_EV_BIN_ICONS_READY};
    std::set<int> types;
    for (int c : codes) {
        const QEvent::Type t = vmEventType(c);
        // Registered types must lie in Qt's user range, and asking again must return the same one.
        EXPECT_GE(int(t), int(QEvent::User)) << c;
        EXPECT_LE(int(t), int(QEvent::MaxUser)) << c;
        EXPECT_EQ(vmEventType(c), t) << c;
        EXPECT_EQ(vmEventCode(t), c) << c;
        types.insert(int(t));
    }
    EXPECT_EQ(types.size(), std::size(codes));
    EXPECT_EQ(vmEventType(1234), QEvent::Type(1234)); // already a Qt type
    EXPECT_EQ(vmEventCode(QEvent::Type(1234)), 1234);
}

TEST(EventTable, UnknownNumbersGetOneTypeAcrossThreads)
{
    std::vector<int> seen(8);
    std::vector<std::thread> ts;
    // Each thread writes its own element of the presized vector, so the event table is the only
    // thing they contend for.
    for (int i = 0; i < 8; ++i) ts.emplace_back([&seen, i] { seen[size_t(i)] = int(vmEventType(7654321)); });
    for (auto& t : ts) t.join();
    for (int s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(vmEventCode(QEvent::Type(seen[0])), 7654321);
}

TEST(EventTable, CustomEventCarriesItsNumber)
{
    int payload = 3;
    VmCustomEvent e(VM_EV_STARTUP, &payload);
    EXPECT_EQ(e.type(), vmEventType(VM_EV_STARTUP));
    EXPECT_EQ(e.code(), VM_EV_STARTUP);
    EXPECT_EQ(e.data(), &payload);
    EXPECT_EQ(VmCustomEvent::codeOf(&e), VM_EV_STARTUP);
    // A plain QEvent stores no editor number, so this one must come from the table by its type.
    QEvent plain(vmEventType(VM_EV_EXIT));
    EXPECT_EQ(VmCustomEvent::codeOf(&plain), VM_EV_EXIT);
}
