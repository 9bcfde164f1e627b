// The effects tab: the registered effects in folders by the path of their names, the media
// sources and slow motion left out by their exact signatures.
#include "bintest.h"
#include "xoeffectsboard.h"

using namespace bintest;

namespace {

// The folder path and leaf names below the root, "Folder/Sub: leaf, leaf" a container.
void listOf(XoCBItem* c, const QString& at, QStringList* out)
{
    QStringList leaves;
    for (XoCBLeaf* l = c->firstLeaf; l; l = l->next) leaves << l->name;
    leaves.sort();
    if (!leaves.isEmpty()) *out << at + ": " + leaves.join(", ");
    for (int i = 0; i < c->childCount(); ++i)
        listOf(c->child(i), at.isEmpty() ? c->child(i)->text(0) : at + "/" + c->child(i)->text(0), out);
}

} // namespace

TEST(BinEffects, EffectsInFoldersByTheirNames)
{
    std::vector<std::unique_ptr<TwEffect>> made;
    const struct {
        const char* name;
        const char* sign;
    } effects[] = {
        {"Color/Brightness", "BinFx Brightness"},
        {"Color/Contrast", "BinFx Contrast"},
        {"Video/Blur/Gauss", "BinFx Gauss"},
        {"Brightness", "BinFx Bare"},
        {"Superclip", "BinFx Superclip"},
        {"Color/", "BinFx Trailing"},
        {"/Lonely", "BinFx Leading"},
        {"Color//Double", "BinFx Double"},
        {"Color/Old\\Sepia", "BinFx Sepia"},
        {"Sources/Video", "Vm5 VideoSource [kor]"},
        {"Sources/Audio", "Vm5 AudioSource [kor]"},
        {"Sources/Both", "Vm5 VideoAudioSource [kor]"},
        {"Time/Slow", "SloMo [kor]"},
        {"Time/Case", "slomo [kor]"},
        {"Time/Blank", "SloMo  [kor]"},
    };
    for (const auto& e : effects) {
        made.emplace_back(addEffect(e.name, e.sign));
    }
    {
        XoEffectsBoard board(nullptr);
        QStringList got;
        listOf(board.root, QString(), &got);
        got.sort();
        EXPECT_EQ(got, QStringList({"Color: Brightness, Contrast, Double, Sepia", "Time: Blank, Case", "Video/Blur: Gauss"}));
        EXPECT_EQ(board.kind, XoPaneEffects);
        EXPECT_TRUE(board.root->isExpanded());
        // None of the effects tab's views takes drops; a project tab's all do.
        XoClipBoard project(nullptr, false);
        ASSERT_EQ(project.kind, XoPaneProject);
        for (XoClipBoard* b : {static_cast<XoClipBoard*>(&board), &project}) {
            const bool takes = b == &project;
            for (QAbstractItemView* v :
                 std::initializer_list<QAbstractItemView*>{b->tree, b->itemsArea, b->icons, b->pile}) {
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(v->acceptDrops(), takes) << v->metaObject()->className();
                EXPECT_EQ(v->viewport()->acceptDrops(), takes) << v->metaObject()->className();
            }
        }
        // Folders and leaves carry the link flag; the leaves' rows take no renames.
        XoCBItem* color = board.searchForName(board.root, "Color");
        ASSERT_NE(color, nullptr);
        EXPECT_TRUE(color->flags & CBF_Locked);
        for (XoCBLeaf* l = color->firstLeaf; l; l = l->next) {
            EXPECT_TRUE(l->flags & CBF_Locked);
            EXPECT_EQ(l->type, ItemEffect);
            EXPECT_NE(l->effect, nullptr);
            EXPECT_FALSE(l->areaRow->renameEnabled());
        }
    }

}

// An effect that renders pictures gets an empty small movie for the icon thread to fill; one
// that renders only sound gets none.
TEST(BinEffects, ALeafHasASmallMovieWhenItsEffectRendersPictures)
{
    std::unique_ptr<TwEffect> picture(addEffect("Movie/Picture", "BinFx Picture"));
    std::unique_ptr<TwEffect> sound(addEffect("Movie/Sound", "BinFx Sound", false, true));
    XoEffectsBoard board(nullptr);
    XoCBItem* folder = board.searchForName(board.root, "Movie");
    ASSERT_NE(folder, nullptr);
    int leaves = 0;
    for (XoCBLeaf* l = folder->firstLeaf; l; l = l->next, ++leaves) {
        if (l->name == "Picture") {
            ASSERT_NE(l->movie, nullptr);
            EXPECT_EQ(l->movie->frameCount, 0);
            EXPECT_FALSE(l->movie->complete);
        } else {
            EXPECT_EQ(l->movie, nullptr) << l->name.toStdString();
        }
    }
    EXPECT_EQ(leaves, 2);
}
