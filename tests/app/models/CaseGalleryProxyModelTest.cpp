/*
 * Checks the order and the name filter of the gallery proxy over a source model filled in memory.
 * The fixture turns a list of people into a source model, lays a proxy over it and reads the full
 * names back in view order, so expectations are plain string lists. The filter and last-opened
 * tests watch the view, while the name-order test also calls the comparison directly with source
 * indexes. Each proxy refers to a model owned by the test and is declared after it, so the proxy
 * is destroyed first.
 */
#include "GalleryTestSupport.h"

#include "models/CaseGalleryProxyModel.h"

#include <QDateTime>
#include <QSignalSpy>

using GalleryTest::galleryEntry;
using GalleryTest::GalleryFixture;
using GalleryTest::newCaseId;

namespace {

// The proxy's order itself, for checks that it is a strict weak order.
class OrderedProxy : public CaseGalleryProxyModel
{
public:
    using CaseGalleryProxyModel::CaseGalleryProxyModel;
    using CaseGalleryProxyModel::lessThan;
};

// An empty last name makes the shown full name equal to the first name alone, which the expected
// lists below rely on.
struct Person
{
    QString first;
    QString last;
    qint64 lastOpened; // ms since the epoch; 0: never opened
};

class CaseGalleryProxyModelTest : public GalleryFixture
{
protected:
    // A gallery with one imported case per person, in the given order.
    std::unique_ptr<CaseGalleryModel> galleryOf(const QList<Person> &people) const
    {
        // Source rows must follow the order of the list: the tests check source row numbers and
        // pass source indexes by position.
        auto model = makeModel();
        for (const Person &person : people) {
            QJsonObject entry = galleryEntry(newCaseId(), person.first, person.last);
            // Zero leaves the key out altogether, so "never opened" is tested as a missing value
            // and not as a stored "0". Other times are stored as text.
            if (person.lastOpened != 0)
                entry.insert(QStringLiteral("lastOpened"), QString::number(person.lastOpened));
            model->addImportedCase(new LMCaseMetadata(entry.toVariantMap(), model.get()));
        }
        return model;
    }

    static std::unique_ptr<OrderedProxy> proxyOf(CaseGalleryModel &model)
    {
        auto proxy = std::make_unique<OrderedProxy>(&model);
        // The tester is a child of the proxy and goes with it. In Fatal mode a broken model signal
        // or index stops the run at once, even where a test would not have noticed it.
        new QAbstractItemModelTester(proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal, proxy.get());
        return proxy;
    }

    // Reads through the proxy's own rows, so the result reflects both filter and sort order.
    static QStringList shown(const QAbstractItemModel &proxy)
    {
        QStringList names;
        for (int row = 0; row < proxy.rowCount(); ++row)
            names.append(proxy.index(row, 0).data(CaseGalleryModel::FullNameRole).toString());
        return names;
    }
};

} // namespace

TEST_F(CaseGalleryProxyModelTest, NameFilterMatchesTheTypedTextLiterally)
{
    struct Case
    {
        const char *name;
        QString typed;
        QString stored;
        // An empty list stands for "all people", not for "no rows"; the last check of the loop
        // swaps in the unfiltered names.
        QStringList shown;
    };
    const Case cases[] = {
        { "blanks and capitals", QStringLiteral("  LOVE "), QStringLiteral("love"),
            { QStringLiteral("Ada Lovelace"), QStringLiteral("Clover Field") } },
        { "full stop", QStringLiteral(" A.B "), QStringLiteral("a.b"), { QStringLiteral("Jo A.B Smith") } },
        { "other expression characters", QStringLiteral("(x)*"), QStringLiteral("(x)*"),
            { QStringLiteral("Max (x)* Test") } },
        { "empty", QString(), QString(), {} },
        { "all blank", QStringLiteral("   "), QString(), {} },
    };
    // The times fall from 5 to 1, so the last-opened order equals the list order and the expected
    // names can be written down in it. "AxB Smith" is the decoy for the full stop: as a regular
    // expression "a.b" would match it too. "Clover Field" shows that a match may start inside a
    // word.
    const QList<Person> people = {
        { QStringLiteral("Ada"), QStringLiteral("Lovelace"), 5 },
        { QStringLiteral("Clover"), QStringLiteral("Field"), 4 },
        { QStringLiteral("Jo"), QStringLiteral("A.B Smith"), 3 },
        { QStringLiteral("Jo"), QStringLiteral("AxB Smith"), 2 },
        { QStringLiteral("Max"), QStringLiteral("(x)* Test"), 1 },
    };
    auto model = galleryOf(people);
    auto proxy = proxyOf(*model);
    const QStringList everyone = shown(*proxy);
    ASSERT_EQ(everyone.size(), people.size());
    // One proxy serves all cases, so each filter has to replace the one before. The last two both
    // store an empty text, and the second of them still expects one signal.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy per case starts the count at 0, so signals of earlier cases are not counted.
        QSignalSpy changed(proxy.get(), &CaseGalleryProxyModel::nameFilterChanged);

        proxy->setNameFilter(c.typed);

        EXPECT_EQ(proxy->nameFilter(), c.stored);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(shown(*proxy), c.shown.isEmpty() ? everyone : c.shown);
    }
}

TEST_F(CaseGalleryProxyModelTest, NewestOpenedCaseComesFirst)
{
    // The source order differs from the expected one on purpose: the times 1000, 0, 3000, 2000
    // should give the source rows 2, 3, 0, 1.
    auto model = galleryOf({
        { QStringLiteral("Older"), {}, 1000 },
        { QStringLiteral("Never"), {}, 0 },
        { QStringLiteral("Newest"), {}, 3000 },
        { QStringLiteral("Middle"), {}, 2000 },
    });
    // Made over a gallery that is ready already: it sorts at once.
    auto proxy = proxyOf(*model);

    EXPECT_EQ(shown(*proxy),
        (QStringList {
            QStringLiteral("Newest"), QStringLiteral("Middle"), QStringLiteral("Older"), QStringLiteral("Never") }));
    EXPECT_EQ(proxy->sourceRow(0), 2);
    EXPECT_EQ(proxy->sourceRow(3), 1);
    // Four rows make 4 the first row past the end; it and a negative row both map to -1.
    EXPECT_EQ(proxy->sourceRow(4), -1);
    EXPECT_EQ(proxy->sourceRow(-1), -1);

    // A case opened now moves to the top.
    model->markCaseOpened(model->caseAt(0)->id());
    // Source row 0 is "Older" with time 1000. Opening it gives it a current time, far above the
    // 3000 of "Newest", and the view must sort again without being asked.
    EXPECT_EQ(shown(*proxy).first(), QStringLiteral("Older"));
}

// The sort behind the proxy requires a strict weak order; a comparison that breaks it has
// undefined results. The test therefore tries the comparison on all pairs and triples of the ten
// rows, then looks at the resulting view.
TEST_F(CaseGalleryProxyModelTest, NameSortIsAStrictWeakOrderOverEmptyNamesAndTies)
{
    // Many ties: equal last names in other cases, equal first names, empty names and equal times.
    const QList<Person> people = {
        { QStringLiteral("Zoe"), QString(), 7 },
        { QString(), QString(), 7 },
        { QStringLiteral("ada"), QString(), 7 },
        { QStringLiteral("Ada"), QString(), 7 },
        { QStringLiteral("Bob"), QStringLiteral("smith"), 7 },
        { QStringLiteral("Al"), QStringLiteral("Smith"), 7 },
        { QString(), QStringLiteral("Baker"), 7 },
        { QStringLiteral("Cy"), QStringLiteral("baker"), 7 },
        { QString(), QString(), 7 },
        { QStringLiteral("Eve"), QStringLiteral("Adams"), 7 },
    };
    auto model = galleryOf(people);
    auto proxy = proxyOf(*model);

    // The name order must come last, because the checks after the loop read the view as the final
    // pass left it. By last opening all rows tie, since their times are all 7.
    for (const bool byName : { false, true }) {
        SCOPED_TRACE(byName ? "by name" : "by last opening");
        proxy->setSorting(
            byName ? CaseGalleryProxyModel::GallerySortingName : CaseGalleryProxyModel::GallerySortingLastOpened);
        const int rows = model->rowCount();
        for (int a = 0; a < rows; ++a) {
            // The comparison takes indexes of the source model, so the loops walk the model and
            // not the proxy.
            const QModelIndex left = model->index(a, 0);
            EXPECT_FALSE(proxy->lessThan(left, left)) << a;
            for (int b = 0; b < rows; ++b) {
                const QModelIndex right = model->index(b, 0);
                EXPECT_FALSE(proxy->lessThan(left, right) && proxy->lessThan(right, left)) << a << " " << b;
                // Ties are transitive: what ties with a row ties with everything that row ties with.
                for (int c = 0; c < rows; ++c) {
                    const QModelIndex third = model->index(c, 0);
                    // Two rows tie when neither comes before the other, for example "ada" and
                    // "Ada" by name.
                    const auto ties = [&](const QModelIndex &x, const QModelIndex &y) {
                        return !proxy->lessThan(x, y) && !proxy->lessThan(y, x);
                    };
                    if (ties(left, right) && ties(right, third)) {
                        EXPECT_TRUE(ties(left, third)) << a << " " << b << " " << c;
                    }
                }
            }
        }
    }

    // Shown by name: empty last names first, those by first name (empty first), then last names in any case.
    const QStringList order = shown(*proxy);
    ASSERT_EQ(order.size(), people.size());
    EXPECT_EQ(order.mid(0, 2), (QStringList { QString(), QString() }));
    // The order within a tie is left open: "ada" and "Ada" may come either way round, so the pair
    // is compared in lower case.
    EXPECT_EQ(order.mid(2, 2).join(QLatin1Char(',')).toLower(), QStringLiteral("ada,ada"));
    EXPECT_EQ(order.at(4), QStringLiteral("Zoe"));
    EXPECT_EQ(order.at(5), QStringLiteral("Eve Adams"));
    // Positions 6 and 7 must hold the two Bakers and 8 and 9 the two Smiths. Counting in the
    // joined text accepts either order within a pair.
    EXPECT_EQ(QStringList(order.mid(6, 2)).join(QLatin1Char(',')).toLower().count(QStringLiteral("baker")), 2);
    EXPECT_EQ(QStringList(order.mid(8, 2)).join(QLatin1Char(',')).toLower().count(QStringLiteral("smith")), 2);
}
