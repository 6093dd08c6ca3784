/*
 * Runs the editing slots of QQmlVariantListModel and compares both the resulting list and the
 * signals with expected values. Each table case fills a model, attaches a Listener, runs one edit
 * and checks contents, count and recorded signals, so an edit that forgets to tell views fails
 * like a wrong result. The Listener comes after the filling, as the setup's own signals would
 * otherwise mix with the edit's. Two further tests cover access by role and the signals sent
 * during destruction.
 */
#include "ModelTestSupport.h"

#include "models/QQmlVariantListModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Reads the values as a view does, through index() and data(), so the tests can compare this route
// with the model's own list().
QVariantList items(const QQmlVariantListModel &model)
{
    QVariantList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.data(model.index(row), QQmlVariantListModel::variantRole));
    return values;
}

// What views and count bindings were told during one operation.
struct Heard
{
    // Each inner list is one signal, so one insertion { 0, 1 } differs from two insertions { 0, 0
    // } and { 1, 1 }.
    QList<QList<int>> inserted; // first, last
    QList<QList<int>> removed;
    // The destination is the row the item is put in front of, counted before the move: taking row
    // 0 to the end of three rows gives { 0, 3 }, although the item ends up in row 2.
    QList<QList<int>> moved; // source, destination
    QList<int> changedRows;
    QList<int> counts;
};

// Records the model's signals from its construction on. The lambdas capture this and use context
// as receiver, so the connections end with the listener even if the model lives longer.
class Listener
{
public:
    explicit Listener(QQmlVariantListModel &model)
    {
        QObject::connect(
            &model, &QAbstractItemModel::rowsInserted, &context, [this](const QModelIndex &, int first, int last) {
                heard.inserted.append({ first, last });
            });
        QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved, &context, [this](const QModelIndex &, int first, int last) {
                heard.removed.append({ first, last });
            });
        // The last moved row is not recorded, so the pair describes a move fully only when it
        // takes a single row.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context,
            [this](const QModelIndex &, int source, int, const QModelIndex &, int destination) {
                heard.moved.append({ source, destination });
            });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                // One row per signal is expected, which is why changedRows can store just the top
                // row.
                EXPECT_EQ(topLeft, bottomRight);
                EXPECT_EQ(roles, QList<int>({ QQmlVariantListModel::variantRole }));
                heard.changedRows.append(topLeft.row());
            });
        QObject::connect(
            &model, &QQmlVariantListModel::countChanged, &context, [this](int count) { heard.counts.append(count); });
    }

    Heard heard;

private:
    // Declared after heard and therefore destroyed before it, which cuts the connections while the
    // lists they write to still exist. As a QObject it also makes the listener uncopyable, so the
    // captured this cannot end up belonging to another copy.
    QObject context;
};

} // namespace

// The five lists that close each case follow the field order: inserted, removed, moved, changed
// rows, counts. An empty list means that no such signal may be sent, so a refused edit, such as an
// insert at row 2 of a one-row list, expects five empty ones.
TEST(QQmlVariantListModelTest, EditingSlotsChangeRowsAndTellViews)
{
    struct Case
    {
        const char *name;
        QVariantList before;
        std::function<void(QQmlVariantListModel &)> edit;
        QVariantList after;
        QList<QList<int>> inserted;
        QList<QList<int>> removed;
        QList<QList<int>> moved;
        QList<int> changedRows;
        QList<int> counts;
    };
    const QVariantList abc { "a", "b", "c" };
    const Case cases[] = {
        { "first append", {}, [](auto &m) { m.append("a"); }, { "a" }, { { 0, 0 } }, {}, {}, {}, { 1 } },
        { "prepend", { "x" }, [](auto &m) { m.prepend("a"); }, { "a", "x" }, { { 0, 0 } }, {}, {}, {}, { 2 } },
        { "insert in the middle", { "x", "y" }, [](auto &m) { m.insert(1, "a"); }, { "x", "a", "y" }, { { 1, 1 } }, {},
            {}, {}, { 3 } },
        { "insert at the end", { "x" }, [](auto &m) { m.insert(1, "a"); }, { "x", "a" }, { { 1, 1 } }, {}, {}, {},
            { 2 } },
        { "insert past the end", { "x" }, [](auto &m) { m.insert(2, "a"); }, { "x" }, {}, {}, {}, {}, {} },
        { "insert before row 0", { "x" }, [](auto &m) { m.insert(-1, "a"); }, { "x" }, {}, {}, {}, {}, {} },
        { "append list", { "x" },
            [](auto &m) {
                // Two items after one existing row make a single insertion of rows 1 to 2 and a
                // single count of 3, not a signal per item.
                m.appendList({ "a", "b" });
            },
            { "x", "a", "b" }, { { 1, 2 } }, {}, {}, {}, { 3 } },
        { "append empty list", { "x" }, [](auto &m) { m.appendList({}); }, { "x" }, {}, {}, {}, {}, {} },
        { "prepend list reverses it", { "x" },
            [](auto &m) {
                // The order is what three single prepends would leave, c in front of b in front of
                // a, but views hear one insertion of rows 0 to 2.
                m.prependList({ "a", "b", "c" });
            },
            { "c", "b", "a", "x" }, { { 0, 2 } }, {}, {}, {}, { 4 } },
        { "insert list keeps its order", { "x", "y" },
            [](auto &m) {
                m.insertList(1, { "a", "b" });
            },
            { "x", "a", "b", "y" }, { { 1, 2 } }, {}, {}, {}, { 4 } },
        { "insert list past the end", { "x" }, [](auto &m) { m.insertList(3, { "a" }); }, { "x" }, {}, {}, {}, {}, {} },
        { "replace", abc, [](auto &m) { m.replace(1, "v"); }, { "a", "v", "c" }, {}, {}, {}, { 1 }, {} },
        { "replace past the end", abc, [](auto &m) { m.replace(5, "v"); }, abc, {}, {}, {}, {}, {} },
        { "move forward", abc, [](auto &m) { m.move(0, 2); }, { "b", "c", "a" }, {}, {}, { { 0, 3 } }, {}, {} },
        { "move back", abc, [](auto &m) { m.move(2, 0); }, { "c", "a", "b" }, {}, {}, { { 2, 0 } }, {}, {} },
        { "move by one", { "a", "b" }, [](auto &m) { m.move(0, 1); }, { "b", "a" }, {}, {}, { { 0, 2 } }, {}, {} },
        { "move onto itself", abc, [](auto &m) { m.move(1, 1); }, abc, {}, {}, {}, {}, {} },
        { "move past the end", abc, [](auto &m) { m.move(0, 3); }, abc, {}, {}, {}, {}, {} },
        { "remove", abc, [](auto &m) { m.remove(1); }, { "a", "c" }, {}, { { 1, 1 } }, {}, {}, { 2 } },
        { "remove past the end", abc, [](auto &m) { m.remove(3); }, abc, {}, {}, {}, {}, {} },
        { "clear", abc, [](auto &m) { m.clear(); }, {}, {}, { { 0, 2 } }, {}, {}, { 0 } },
        { "clear empty", {}, [](auto &m) { m.clear(); }, {}, {}, {}, {}, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QQmlVariantListModel model;
        ModelTest::watchContract(&model);
        model.appendList(c.before);
        Listener listener(model);
        c.edit(model);
        EXPECT_EQ(items(model), c.after);
        EXPECT_EQ(model.list(), c.after);
        EXPECT_EQ(model.count(), c.after.size());
        // Reading by name goes through the meta-object, the route a QML binding to count takes.
        EXPECT_EQ(model.property("count").toInt(), c.after.size());
        EXPECT_EQ(listener.heard.inserted, c.inserted);
        EXPECT_EQ(listener.heard.removed, c.removed);
        EXPECT_EQ(listener.heard.moved, c.moved);
        EXPECT_EQ(listener.heard.changedRows, c.changedRows);
        // Replacing and moving keep the size, so those cases expect no count signal at all.
        EXPECT_EQ(listener.heard.counts, c.counts);
    }
}

TEST(QQmlVariantListModelTest, ReadsAndSetDataAnswerOnlyForRowsOfTheValueRole)
{
    QQmlVariantListModel model;
    ModelTest::watchContract(&model);
    EXPECT_TRUE(model.isEmpty());
    // Row 2 holds an invalid QVariant on purpose, so an invalid answer alone does not prove that a
    // row is missing. The refused reads below therefore use -1 and 3, just outside rows 0 to 2.
    model.appendList({ "a", 2, QVariant() });
    EXPECT_FALSE(model.isEmpty());
    // The whole hash is compared, so Qt's default names such as "display" must not appear beside
    // the model's own.
    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray> { { Qt::UserRole, "qtVariant" } }));

    EXPECT_EQ(model.get(1), QVariant(2));
    EXPECT_FALSE(model.get(-1).isValid());
    EXPECT_FALSE(model.get(3).isValid());
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());

    Listener listener(model);
    EXPECT_FALSE(model.setData(model.index(1), "x", Qt::DisplayRole));
    EXPECT_FALSE(model.setData(QModelIndex(), "x", QQmlVariantListModel::variantRole));
    EXPECT_EQ(model.get(1), QVariant(2));
    EXPECT_TRUE(model.setData(model.index(1), "x", QQmlVariantListModel::variantRole));
    EXPECT_EQ(model.get(1), QVariant("x"));
    // A single entry shows that the two refused calls above announced nothing.
    EXPECT_EQ(listener.heard.changedRows, QList<int>({ 1 }));
    EXPECT_TRUE(listener.heard.counts.isEmpty());
}

// The rows must go while the model's own destructor runs, since the base class destructors send no
// rowsRemoved.
TEST(QQmlVariantListModelTest, DestructionRemovesEveryRowFirst)
{
    auto *model = new QQmlVariantListModel;
    model->appendList({ "a", "b" });
    QList<int> counts;
    QList<QList<int>> removed;
    // Connected after the filling, so the count of 2 is not recorded. The lambdas use only the
    // signal arguments and leave the model alone, as it is already being destroyed when they run.
    QObject::connect(model, &QQmlVariantListModel::countChanged, [&](int count) { counts.append(count); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int first, int last) {
        removed.append({ first, last });
    });
    delete model;
    EXPECT_EQ(counts, QList<int>({ 0 }));
    EXPECT_EQ(removed, QList<QList<int>>({ { 0, 1 } }));
}
