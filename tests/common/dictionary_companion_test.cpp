/*
 * Checks how records are filled from parsed JSON and written back to dictionaries, down to the
 * exact failure texts. Small record classes return rule lists tying a dictionary key to a property
 * and a class, with optional and array flags; a subclass starts from its parent's list and edits
 * that copy. Reading sets properties through valueForKey's counterpart setValueForKey, writing
 * collects them into a map, and a rule that is not met raises DictionaryMappingException. The json
 * helper supplies input and failureOf turns the exception into comparable text. The last tests
 * exercise rule lists, value classes and lookup by value without a mapping.
 */
#include "common/DictionaryCompanion.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointF>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

// Must stay outside the unnamed namespace: gtest finds PrintTo by argument-dependent lookup in the
// namespace of QString, and that lookup does not follow into an unnamed namespace.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using P = DictionaryCompanionPrototype;

// Holds its one property in a member, as a record with real fields does.
class Child : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(Child, DictionaryCompanion)
public:
    static DictionaryPrototypes dictionaryPrototypes()
    {
        DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
        // Not marked optional, so a child dictionary without "Name" fails the read, and a child
        // with a null name fails the write.
        list << P::prototypeWithKeyName("Name", "name", ClassInfo::string());
        return list;
    }
    QVariant valueForKey(const QString& property) const override
    {
        // A QVariant holding a null QString is still a valid variant. Returning an invalid one
        // instead makes an unset name count as nil, which the "name is nil for class Child" write
        // case depends on.
        if (property == "name")
            return m_name.isNull() ? QVariant() : QVariant(m_name);
        return DictionaryCompanion::valueForKey(property);
    }
    void setValueForKey(const QString& property, const QVariant& value) override
    {
        // An invalid variant converts to a null QString, so setting nil clears the name. Other
        // properties must go on to the base class, which is where the "tag" of TaggedChild ends
        // up.
        if (property == "name")
            m_name = value.toString();
        else
            DictionaryCompanion::setValueForKey(property, value);
    }
    QString m_name;
};

// Adds a rule but no member, so "tag" passes through Child's accessors into the base class
// storage. As a subclass of Child it also shows which rule list is used when a Child rule meets a
// more specific record.
class TaggedChild : public Child {
    VQ_DICTIONARY_CLASS(TaggedChild, Child)
public:
    static DictionaryPrototypes dictionaryPrototypes()
    {
        DictionaryPrototypes list = Child::dictionaryPrototypes();
        list << P::prototypeWithKeyName("Tag", "tag", ClassInfo::string());
        return list;
    }
};

// Has no fields of its own; the base class stores all its properties. The rules cover a required
// number, optional single values, a nested record and arrays of both plain values and records.
// "ID" is the one required key, so inputs meant to get past it have to carry it.
class Sample : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(Sample, DictionaryCompanion)
public:
    static DictionaryPrototypes dictionaryPrototypes()
    {
        DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
        // The order counts: rules are applied from first to last, and the test of a failing rule
        // expects "ID" to be stored before "Title" is rejected.
        list << P::numberPrototypeWithKeyName("ID", "identifier")
             << P::prototypeWithKeyName("Title", "title", ClassInfo::string()).makeOptional()
             << P::prototypeWithKeyName("When", "when", ClassInfo::date()).makeOptional()
             << P::prototypeWithKeyName("Dates", "dates", ClassInfo::date()).makeOptional().makeArray()
             << P::prototypeWithKeyName("Child", "child", Child::staticClassInfo()).makeOptional()
             << P::prototypeWithKeyName("Children", "children", Child::staticClassInfo()).makeOptional().makeArray()
             << P::prototypeWithKeyName("Tags", "tags", ClassInfo::string()).makeOptional().makeArray();
        return list;
    }
};

// Moves the inherited title from "Title" to "Caption".
class RenamedSample : public Sample {
    VQ_DICTIONARY_CLASS(RenamedSample, Sample)
public:
    static DictionaryPrototypes dictionaryPrototypes()
    {
        DictionaryPrototypes list = Sample::dictionaryPrototypes();
        // Appending alone would leave two rules for the same property, so "Title" would still be
        // read and written beside "Caption". The list is a local copy, so Sample keeps its own
        // rule.
        removePrototypeWithPropertyName(list, "title");
        list << P::prototypeWithKeyName("Caption", "title", ClassInfo::string()).makeOptional();
        return list;
    }
};

QVariant json(const char* text)
{
    // A parse error is recorded without ending the test, and the call still returns what the
    // document holds. A JSON null becomes a variant holding nullptr rather than an invalid one,
    // which is why {"ID": null} gives ClassMismatch while {} gives NotFound.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.toVariant();
}

// "Name: reason" of the failure raised by the call, "none" when it succeeds.
std::string failureOf(const std::function<void()>& call)
{
    // Only mapping failures become text. Another type of exception passes through and fails the
    // test by itself.
    try {
        call();
    } catch (const DictionaryMappingException& e) {
        return e.what();
    }
    return "none";
}

std::shared_ptr<DictionaryCompanion> child(const QString& name, const QString& tag = {})
{
    // The test is for null, not for empty, so an empty but non-null tag still creates a
    // TaggedChild. The pointer type is Child in both branches, yet the object keeps its real
    // class, and array elements are written by that class.
    auto record = tag.isNull() ? std::make_shared<Child>() : std::make_shared<TaggedChild>();
    record->setValueForKey("name", name);
    if (!tag.isNull())
        record->setValueForKey("tag", tag);
    return record;
}

TEST(DictionaryCompanion, ReadsTheRuleKeysAndIgnoresOthers)
{
    Sample sample;
    sample.setPropertiesWithDictionary(json(R"({"ID": 7, "Title": "Hello", "Tags": ["a", "b"], "Children": [],
                                                "Extra": "ignored"})"));
    EXPECT_EQ(classOfValue(sample.valueForKey("identifier")), &ClassInfo::number());
    EXPECT_EQ(sample.valueForKey("identifier").toInt(), 7);
    EXPECT_EQ(sample.valueForKey("title").toString(), "Hello");
    EXPECT_EQ(sample.valueForKey("tags").toStringList(), QStringList({"a", "b"}));
    // An empty JSON array is stored as an empty array, which differs from an absent key:
    // "children" has a class here while "child" below stays invalid.
    EXPECT_EQ(classOfValue(sample.valueForKey("children")), &ClassInfo::array());
    EXPECT_TRUE(sample.valueForKey("children").toList().isEmpty());
    EXPECT_FALSE(sample.valueForKey("Extra").isValid());
    EXPECT_FALSE(sample.valueForKey("child").isValid());

    // A JSON true is a number, as on the platform the messages come from.
    sample.setPropertiesWithDictionary(json(R"({"ID": true})"));
    EXPECT_EQ(sample.valueForKey("identifier"), QVariant(true));
}

TEST(DictionaryCompanion, MissingOptionalKeyKeepsThePropertyAndWritingOmitsOnlyNil)
{
    Sample sample;
    // Set before the read, so the assertion can tell "left alone" from "cleared". The dictionary
    // has no "Title", and its optional rule is then skipped.
    sample.setValueForKey("title", "Before");
    sample.setPropertiesWithDictionary(json(R"({"ID": 1})"));
    EXPECT_EQ(sample.valueForKey("title").toString(), "Before");
    EXPECT_EQ(sample.dictionaryWithDefaultPrototypes(),
              (QVariantMap{{"ID", qlonglong(1)}, {"Title", "Before"}}));

    // Nil drops an optional key from the output. The same nil on the required "identifier" is a
    // write failure instead.
    sample.setValueForKey("title", QVariant());
    EXPECT_EQ(sample.dictionaryWithDefaultPrototypes(), (QVariantMap{{"ID", qlonglong(1)}}));
}

TEST(DictionaryCompanion, ReadFailuresNameTheKeyAndTheClasses)
{
    // Optional excuses a missing key, not an explicit null: "Title", "Child" and "Children" all
    // reject null. The text depends on the kind of rule: plain values name the two classes, a
    // record rule names the record class, and an array rule names key and owner. A fault inside an
    // element is reported by the element's own rule, so [{}] under "Children" complains about
    // "Name" for class Child.
    const struct {
        const char* input;
        std::string failure;
    } cases[] = {
        {R"({})", R"(NotFound: The value for key "ID" is nil for class Sample)"},
        {R"({"ID": null})", "ClassMismatch: Cannot convert Null to class Number"},
        {R"({"ID": "5"})", "ClassMismatch: Cannot convert String to class Number"},
        {R"({"ID": 1, "Title": 5})", "ClassMismatch: Cannot convert Number to class String"},
        {R"({"ID": 1, "Title": null})", "ClassMismatch: Cannot convert Null to class String"},
        {R"({"ID": 1, "Child": null})", "ClassMismatch: Child should be set with dictionary but Null was given"},
        {R"({"ID": 1, "Child": "text"})", "ClassMismatch: Child should be set with dictionary but String was given"},
        {R"({"ID": 1, "Children": null})",
         R"(ClassMismatch: The class of the value for key "Children" for class Sample is not array but Null)"},
        {R"({"ID": 1, "Children": {"Name": "a"}})",
         R"(ClassMismatch: The class of the value for key "Children" for class Sample is not array but Dictionary)"},
        {R"({"ID": 1, "Children": [{"Name": 2}]})", "ClassMismatch: Cannot convert Number to class String"},
        {R"({"ID": 1, "Children": [{}]})", R"(NotFound: The value for key "Name" is nil for class Child)"},
        {R"([{"ID": 1}])", "ClassMismatch: Sample should be set with dictionary but Array was given"},
    };
    for (const auto& c : cases) {
        // A new record for each case, because a failed read can leave properties set.
        Sample sample;
        EXPECT_EQ(failureOf([&] { sample.setPropertiesWithDictionary(json(c.input)); }), c.failure) << c.input;
    }
}

TEST(DictionaryCompanion, FailingRuleLeavesWhatEarlierRulesSet)
{
    // Reading is not a transaction. "ID" is stored as 3, then the number 7 fails the string rule
    // of "Title", and nothing is rolled back.
    Sample sample;
    EXPECT_EQ(failureOf([&] { sample.setPropertiesWithDictionary(json(R"({"ID": 3, "Title": 7})")); }),
              "ClassMismatch: Cannot convert Number to class String");
    EXPECT_EQ(sample.valueForKey("identifier").toInt(), 3);
}

TEST(DictionaryCompanion, DateRuleParsesTextAndClearsThePropertyOtherwise)
{
    Sample sample;
    sample.setPropertiesWithDictionary(json(R"({"ID": 1, "When": "2015-03-04T12:34:56+09:00"})"));
    // 12:34:56 at +09:00 is 03:34:56 UTC. QDateTime compares moments, so the check does not depend
    // on which time zone the stored value carries.
    EXPECT_EQ(sample.valueForKey("when").toDateTime(), QDateTime(QDate(2015, 3, 4), QTime(3, 34, 56), QTimeZone::utc()));

    // The same record still holds the date from the first read, so this proves that unreadable
    // text clears the property without raising a failure, whereas a missing key would have kept
    // it.
    sample.setPropertiesWithDictionary(json(R"({"ID": 1, "When": "not a date"})"));
    EXPECT_FALSE(sample.valueForKey("when").isValid());

    // In a list, a text that gives no date leaves no hole.
    sample.setPropertiesWithDictionary(json(R"({"ID": 1, "Dates": ["later", "2015-03-04T12:34:56Z"]})"));
    EXPECT_EQ(sample.valueForKey("dates").toList(),
              QVariantList({QDateTime(QDate(2015, 3, 4), QTime(12, 34, 56), QTimeZone::utc())}));
}

TEST(DictionaryCompanion, SubclassThatMovedARuleReadsAndWritesOnlyTheNewKey)
{
    RenamedSample sample;
    // Both keys are present, so the old one must be ignored for "new key" to be certain, whatever
    // the order of the rules.
    sample.setPropertiesWithDictionary(json(R"({"ID": 1, "Title": "old key", "Caption": "new key"})"));
    EXPECT_EQ(sample.valueForKey("title").toString(), "new key");
    EXPECT_EQ(sample.dictionaryWithDefaultPrototypes(), (QVariantMap{{"ID", qlonglong(1)}, {"Caption", "new key"}}));

    // A second record is needed because the first already holds a title, which a skipped optional
    // rule would keep.
    RenamedSample other;
    other.setPropertiesWithDictionary(json(R"({"ID": 1, "Title": "old key"})"));
    EXPECT_FALSE(other.valueForKey("title").isValid());
}

TEST(DictionaryCompanion, WriteFailuresNameThePropertyAndTheClasses)
{
    // setValueForKey takes these wrong values without complaint; the class check comes when the
    // record is written. In the mixed list the first element is a proper Child, so the failure
    // comes from "b". In the last case the record has the right class but a null name, and the
    // failure therefore names Child, not Sample.
    const struct {
        std::function<void(Sample&)> setUp;
        std::string failure;
    } cases[] = {
        {[](Sample& s) { s.setValueForKey("identifier", QVariant()); }, R"(NotFound: The value for property "identifier" is nil for class Sample)"},
        {[](Sample& s) { s.setValueForKey("identifier", "5"); },
         R"(ClassMismatch: The class of the value for property "identifier" for class Sample is not Number but String)"},
        {[](Sample& s) { s.setValueForKey("children", QVariantMap{{"Name", "a"}}); },
         R"(ClassMismatch: The class of the value for property "children" for class Sample is not array but Dictionary)"},
        {[](Sample& s) { s.setValueForKey("children", QVariantList{recordVariant(child("a")), "b"}); },
         R"(ClassMismatch: The class of the value for property "children" for class Sample is not Child but String)"},
        {[](Sample& s) { s.setValueForKey("child", recordVariant(std::make_shared<Sample>())); },
         R"(ClassMismatch: The class of the value for property "child" for class Sample is not Child but Sample)"},
        {[](Sample& s) { s.setValueForKey("child", recordVariant(std::make_shared<Child>())); },
         R"(NotFound: The value for property "name" is nil for class Child)"},
    };
    for (const auto& c : cases) {
        Sample sample;
        // Satisfies the required rule first, so the cases about "child" and "children" reach their
        // own rule. The two identifier cases overwrite it.
        sample.setValueForKey("identifier", 1);
        c.setUp(sample);
        EXPECT_EQ(failureOf([&] { sample.dictionaryWithDefaultPrototypes(); }), c.failure);
    }
}

TEST(DictionaryCompanion, NestedRecordsAndArraysRoundTripThroughJson)
{
    // "When" and "Dates" are left out and must stay out of the result, while the empty "Tags" must
    // come back as an empty array.
    const QByteArray text = R"({"ID": 9, "Title": "t", "Child": {"Name": "solo"},
                                "Children": [{"Name": "a"}, {"Name": "b"}], "Tags": []})";
    Sample sample;
    sample.setPropertiesWithDictionary(json(text));
    // Stops the test here if the record is missing, since the next line dereferences it.
    ASSERT_TRUE(sample.recordValue<Child>("child"));
    EXPECT_EQ(sample.recordValue<Child>("child")->m_name, "solo");
    const QVariantList children = sample.valueForKey("children").toList();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(recordFromVariant<Child>(children[1])->m_name, "b");

    // Comparing parsed documents makes key order and spacing irrelevant.
    EXPECT_EQ(QJsonDocument::fromVariant(sample.dictionaryWithDefaultPrototypes()), QJsonDocument::fromJson(text));
}

TEST(DictionaryCompanion, SingleRecordWritesWithTheRuleListAndArrayElementsWithTheirOwn)
{
    Sample sample;
    sample.setValueForKey("identifier", 1);
    sample.setValueForKey("child", recordVariant(child("c", "single")));
    sample.setValueForKey("children", QVariantList{recordVariant(child("d", "element"))});
    const QVariantMap written = sample.dictionaryWithDefaultPrototypes();
    // Both records are TaggedChild. The single one is written with the list of the class named in
    // the rule, Child, so its tag "single" is dropped; the array element uses the list of its own
    // class and keeps "Tag". Changing either side alters the dictionaries that are produced.
    EXPECT_EQ(written.value("Child"), (QVariantMap{{"Name", "c"}}));
    EXPECT_EQ(written.value("Children"), (QVariantList{QVariantMap{{"Name", "d"}, {"Tag", "element"}}}));
}

TEST(DictionaryCompanion, RuleListsChainRemoveAndDescribe)
{
    DictionaryPrototypes list;
    list << P::prototypeWithKeyName("A", "same", ClassInfo::string()).makeOptional().makeArray()
         << P::numberPrototypeWithKeyName("B", "same") << P::numberPrototypeWithKeyName("C", "other");
    EXPECT_TRUE(list[0].isOptional() && list[0].isArray());
    // Flags belong to the rule they were chained on and do not carry over to the next rule in the
    // list.
    EXPECT_FALSE(list[1].isOptional() || list[1].isArray());
    // The description contains an address that changes between runs, so only its form can be
    // matched.
    EXPECT_TRUE(QRegularExpression("^<DictionaryCompanionPrototype: 0x[0-9a-f]+> keyName: A, propertyName: same, "
                                   "propertyClass:String, isOptional:1, isArray:1$")
                    .match(list[0].description())
                    .hasMatch())
        << list[0].description().toStdString();

    removePrototypeWithPropertyName(list, "missing");
    // Removes just the first match: of A, B and C only A goes, and B moves to the front although
    // it also maps "same". The unknown name before it changes nothing.
    removePrototypeWithPropertyName(list, "same");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].keyName(), "B");
}

TEST(DictionaryCompanion, ClassesOfValues)
{
    // A dictionary counts as primitive but an array does not. A variant holding nullptr has the
    // null class, while an invalid variant has no class at all and gives a null pointer.
    const struct {
        QVariant value;
        const ClassInfo* cls;
        bool primitive;
    } cases[] = {
        {QString("text"), &ClassInfo::string(), true},
        {2.5, &ClassInfo::number(), true},
        {QDateTime::currentDateTime(), &ClassInfo::date(), true},
        {QVariantMap{}, &ClassInfo::dictionary(), true},
        {QPointF(1, 2), &ClassInfo::value(), true},
        {QVariantList{}, &ClassInfo::array(), false},
        {QVariant::fromValue(nullptr), &ClassInfo::null(), false},
        {recordVariant(std::make_shared<TaggedChild>()), &TaggedChild::staticClassInfo(), false},
        {QVariant(), nullptr, false},
    };
    for (const auto& c : cases) {
        // Compares addresses, so each class must be represented by one ClassInfo object.
        EXPECT_EQ(classOfValue(c.value), c.cls) << c.value.typeName();
        // The invalid variant has no class to dereference.
        if (c.cls) {
            EXPECT_EQ(isPrimitiveClass(*c.cls), c.primitive) << c.cls->name;
        }
    }
    EXPECT_TRUE(TaggedChild::staticClassInfo().isKindOf(Child::staticClassInfo()));
    EXPECT_FALSE(Child::staticClassInfo().isKindOf(TaggedChild::staticClassInfo()));
}

TEST(OneToOne, KeyForValueAnswersTheFirstKeyOfAnEqualValue)
{
    const QVariantMap table{{"ONE", 1}, {"TWO", 2}, {"DUO", 2}, {"TEXT", "3"}};
    // QVariantMap iterates in key order, not insertion order, so "DUO" comes before "TWO" for the
    // shared value 2.
    EXPECT_EQ(OneToOne::keyForValue(table, 2), "DUO");
    EXPECT_EQ(OneToOne::keyForValue(table, "3"), "TEXT");
    // Text and number do not match each other: "1" misses the number 1, and 3 misses the text "3".
    // An absent value such as 7 gives the same null string.
    EXPECT_TRUE(OneToOne::keyForValue(table, "1").isNull());
    EXPECT_TRUE(OneToOne::keyForValue(table, 3).isNull());
    EXPECT_TRUE(OneToOne::keyForValue(table, 7).isNull());
}

} // namespace
