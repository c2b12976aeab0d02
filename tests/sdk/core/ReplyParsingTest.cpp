// How replies of the service become records.
#include "sdk/core/SdkRecords.h"
#include "sdk/payment/PayController.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace sdk;

namespace {

// For an array reply, object() gives an empty object, so every member reads as absent.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// CommonData takes success only from a JSON boolean, msg only from a string and data only from an
// object. A member of another type reads as false, empty text or an empty map.
TEST(ReplyParsing, CommonDataReadsOnlyWellTypedMembers)
{
    struct Case
    {
        const char* reply;
        bool success;
        QString msg;
        int dataMembers;
    };
    const std::vector<Case> cases{
        {R"({"success":true,"msg":"ok","data":{"a":1,"b":2}})", true, "ok", 2},
        {R"({"success":"true","msg":"text success is not a boolean"})", false,
         "text success is not a boolean", 0},
        {R"({"success":1,"msg":7})", false, "", 0},
        {R"({"success":false,"data":[1,2]})", false, "", 0},
        {R"({"data":"x"})", false, "", 0},
        {R"({"code":-10,"msg":"parse error:Connection refused"})", false, "parse error:Connection refused",
         0},
        {"[1,2,3]", false, "", 0}, // an array reply reads as an empty object
    };
    for (const Case& c : cases) {
        // extra stays empty in every row, so fromReply puts nothing there from these replies.
        const CommonData data = CommonData::fromReply(json(c.reply));
        EXPECT_EQ(data.success, c.success) << c.reply;
        EXPECT_EQ(data.msg, c.msg) << c.reply;
        EXPECT_EQ(data.data.size(), c.dataMembers) << c.reply;
        EXPECT_TRUE(data.extra.isEmpty());
    }
}

// The member is read from data only when it is a string. A number, a null data or a missing data
// all give empty text, and a failed reply still yields its order_id.
TEST(ReplyParsing, ImageAndOrderRecordsTakeTheirMemberFromDataWhenItIsText)
{
    EXPECT_EQ(
        ImageData::fromReply(json(R"({"success":true,"data":{"image":"data:image/png;base64,AA"}})")).image,
        "data:image/png;base64,AA");
    EXPECT_EQ(ImageData::fromReply(json(R"({"success":true,"data":null})")).image, "");

    struct Case
    {
        const char* reply;
        bool success;
        QString orderId;
    };
    const std::vector<Case> cases{
        {R"({"success":true,"data":{"order_id":"PO-77"}})", true, "PO-77"},
        {R"({"success":true,"data":{"order_id":77}})", true, ""},
        {R"({"success":true,"data":null})", true, ""},
        {R"({"success":true})", true, ""},
        {R"({"success":false,"msg":"no","data":{"order_id":"PO-1"}})", false, "PO-1"},
    };
    for (const Case& c : cases) {
        const OrderIdData order = OrderIdData::fromReply(json(c.reply));
        EXPECT_EQ(order.success, c.success) << c.reply;
        EXPECT_EQ(order.order_id, c.orderId) << c.reply;
        // OrderIdData keeps no data map, even when data held an object.
        EXPECT_TRUE(order.data.isEmpty()) << c.reply;
    }
}

TEST(ReplyParsing, LoginConfigurationWithAndWithoutData)
{
    // payway_list entries keep their order. Each id is read only as a JSON number and written in
    // decimal, so a string id or a missing one gives "0".
    const LoginConfig full = LoginConfig::fromReply(json(
        R"({"success":true,"msg":"ok","data":{"ip":"10.1.2.3","devicelogin":1,
            "payway_list":[{"id":1,"name":"微信"},{"id":"2","name":"支付宝"},{"name":"no id"}]}})"));
    EXPECT_TRUE(full.success);
    EXPECT_EQ(full.ip, "10.1.2.3");
    ASSERT_EQ(full.payWays.size(), 3);
    EXPECT_EQ(full.payWays[0].id, "1");
    EXPECT_EQ(full.payWays[0].name, QString::fromUtf8("微信"));
    EXPECT_EQ(full.payWays[1].id, "0"); // "id" must be a JSON number
    EXPECT_EQ(full.payWays[2].id, "0");
    // The data map stays empty; its contents are read into ip and payWays instead.
    EXPECT_TRUE(full.data.isEmpty());

    // A reply without data keeps success and msg and leaves ip and payWays empty.
    const LoginConfig bare = LoginConfig::fromReply(json(R"({"success":true,"msg":"fine"})"));
    EXPECT_TRUE(bare.success);
    EXPECT_EQ(bare.msg, "fine");
    EXPECT_TRUE(bare.ip.isEmpty());
    EXPECT_TRUE(bare.payWays.isEmpty());
}

TEST(ReplyParsing, LoginResultTextIsIndentedWithAccessTokenFirst)
{
    AccountSession session;
    session.user_id = "1042";
    session.access_token = "tok\"en";
    // The result is indented JSON with keys in sorted order, access_token before user_id, ending
    // in a newline. The quote inside the token comes out escaped as \".
    EXPECT_EQ(loginResultText(session),
              "{\n    \"access_token\": \"tok\\\"en\",\n    \"user_id\": \"1042\"\n}\n");
}
