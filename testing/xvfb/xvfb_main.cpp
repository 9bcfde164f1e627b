// The main of the rig's test programs: the X server, the program's QApplication on it, and the
// failure pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cnumbers.h"
#include "xvfb.h"
#include "xvfb_server.h"

namespace {

int g_argc = 1;
char g_name[] = "vm_xvfb_test";
char* g_argv[] = {g_name, nullptr};

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        QString error;
        if (!vmx::startServer(&error)) {
            // A developer's machine without Xvfb skips; CI never passes without it.
            const char* ci = std::getenv("CI");
            if (ci && std::strcmp(ci, "true") == 0) FAIL() << "no X server for the test: " << error.toStdString();
            GTEST_SKIP() << "no X server for the test: " << error.toStdString();
        }
        app_ = std::make_unique<QApplication>(g_argc, g_argv);
        vmUseCNumbers();
    }
    void TearDown() override
    {
        app_.reset();
        vmx::stopServer();
    }

private:
    std::unique_ptr<QApplication> app_;
};

class Pictures : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        vmx::clearKept();
        shot_ = false;
    }
    // The screen at the first failure, while the windows of the test are still up.
    void OnTestPartResult(const ::testing::TestPartResult& r) override
    {
        if (r.failed() && !shot_) {
            shot_ = true;
            vmx::keepOnFailure(vmx::grab(), QStringLiteral("screen-at-failure"));
        }
    }
    void OnTestEnd(const ::testing::TestInfo& t) override
    {
        if (t.result()->Failed())
            vmx::saveKept(QString::fromLatin1(t.test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(t.name()));
        vmx::clearKept();
    }
    bool shot_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Pictures);
    return RUN_ALL_TESTS();
}
