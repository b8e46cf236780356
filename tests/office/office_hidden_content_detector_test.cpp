#include <gtest/gtest.h>

#include "../zip/raw_zip_builder.h"
#include "model/data_size.h"
#include "office/office_hidden_content_detector.h"
#include "office_fixtures.h"

namespace tavrin {
namespace {

using testing::OfficePackageBuilder;
namespace D = OfficeHiddenContentDetector;

Archive archiveOf(const OfficePackageBuilder& builder) { return Archive(builder.bytes(), Archive::AccessMode::read); }

std::string size(std::size_t bytes) { return DataSize{static_cast<std::int64_t>(bytes)}.formatted(); }

struct Expected {
    std::string id;
    std::string key;
    std::string displayName;
    std::string value;
};

void expectItems(const std::vector<MetadataItem>& items, const std::vector<Expected>& expected) {
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(items[i].id, expected[i].id);
        EXPECT_EQ(items[i].key, expected[i].key);
        EXPECT_EQ(items[i].displayName, expected[i].displayName);
        EXPECT_EQ(items[i].value, MetadataValue::string(expected[i].value));
        EXPECT_EQ(items[i].category, MetadataCategory::hiddenContent);
        EXPECT_EQ(items[i].source, MetadataSource::zipXML);
        EXPECT_FALSE(items[i].isRemovable);
    }
}

const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

TEST(OfficeHiddenContentDetector, findsMacroProjectsInAnyFolderAndCase) {
    const std::string project(3000, 'v');
    OfficePackageBuilder b;
    b.add("xl/VBAPROJECT.BIN", project).add("word/vbaData.xml", "<wne:vbaSuppData/>").add("word/vbaProject.bin.bak", "x");
    b.add("word/", "");
    expectItems(D::detectVBAMacros(archiveOf(b)),
                {{"office.hidden.vba.word/vbaData.xml", "word/vbaData.xml", "VBA macro data", "word/vbaData.xml"},
                 {"office.hidden.vba.xl/VBAPROJECT.BIN", "xl/VBAPROJECT.BIN", "VBA macro project",
                  "may contain author paths and names (" + size(3000) + ")"}});
}

TEST(OfficeHiddenContentDetector, describesEmbeddedObjectsByExtensionThenSignature) {
    const std::string ole = testing::oleCompoundHeader();
    const std::string zipped = std::string("PK\x03\x04", 4) + std::string(60, 'z');
    const std::string pdf = "%PDF-1.7\n" + std::string(40, 'p');
    // The workbook's data cannot be inflated: its hint must come from the extension alone.
    const auto bytes = testing::buildRawZip({
        {.name = "xl/embeddings/object1", .data = ole},
        {.name = "word/embeddings/Microsoft_Excel_Worksheet.xlsx", .data = "garbage", .method = 12},
        {.name = "word/activeX/oleObject7.bin", .data = zipped},
        {.name = "ppt/embeddings/thing.dat", .data = "unknown bytes"},
        {.name = "ppt/embeddings/report.bin", .data = pdf, .deflate = true},
        {.name = "word/embeddings/old.DOC", .data = "x"},
        {.name = "word/media/image1.png", .data = "png"},
    });
    const Archive archive(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), Archive::AccessMode::read);
    expectItems(D::detectEmbeddedOLEObjects(archive),
                {{"office.hidden.embedded.ppt/embeddings/report.bin", "ppt/embeddings/report.bin",
                  "Embedded Object: report.bin", "embedded PDF, " + size(pdf.size())},
                 {"office.hidden.embedded.ppt/embeddings/thing.dat", "ppt/embeddings/thing.dat",
                  "Embedded Object: thing.dat", size(13)},
                 {"office.hidden.embedded.word/activeX/oleObject7.bin", "word/activeX/oleObject7.bin",
                  "Embedded Object: oleObject7.bin", "packaged (ZIP) object, " + size(zipped.size())},
                 {"office.hidden.embedded.word/embeddings/Microsoft_Excel_Worksheet.xlsx",
                  "word/embeddings/Microsoft_Excel_Worksheet.xlsx", "Embedded Object: Microsoft_Excel_Worksheet.xlsx",
                  "embedded Office document, " + size(7)},
                 {"office.hidden.embedded.word/embeddings/old.DOC", "word/embeddings/old.DOC",
                  "Embedded Object: old.DOC", "legacy OLE document, " + size(1)},
                 {"office.hidden.embedded.xl/embeddings/object1", "xl/embeddings/object1", "Embedded Object: object1",
                  "OLE compound object, " + size(ole.size())}});
}

TEST(OfficeHiddenContentDetector, readsOnlyTheHeadOfAHugeObject) {
    OfficePackageBuilder b;
    b.add("word/embeddings/big.bin", testing::oleCompoundHeader() + std::string(8u << 20, 'x'));
    const Archive archive = archiveOf(b);
    std::size_t inflated = 0;
    // headBytes stops the extraction once it holds its bytes.
    const auto head = D::headBytes(archive.entries()[0], archive, 8);
    EXPECT_EQ(std::string(head.begin(), head.end()), testing::oleCompoundHeader().substr(0, 8));
    archive.extract(archive.entries()[0], 8, true, nullptr, [&](std::span<const std::uint8_t> c) { inflated += c.size(); });
    EXPECT_EQ(inflated, (8u << 20) + 512);
}

TEST(OfficeHiddenContentDetector, namesCustomXMLByItsRootOnly) {
    OfficePackageBuilder b;
    b.add("customXml/item1.xml", "<ct:contract xmlns:ct=\"urn:acme\"><ct:secret>do not show</ct:secret></ct:contract>");
    b.add("customXml/item2.xml", "<plain>x</plain>");
    b.add("customXml/item3.xml", "not xml at all <");
    b.add("customXml/itemProps1.xml", "<ds:datastoreItem xmlns:ds=\"urn:ds\"/>");
    b.add("customXml/_rels/item1.xml.rels", rels + "</Relationships>");
    b.add("word/customXml/item9.xml", "<x/>");
    expectItems(D::detectCustomXMLParts(archiveOf(b)),
                {{"office.hidden.customXml.customXml/item1.xml", "customXml/item1.xml",
                  "Custom XML data (ct:contract, urn:acme)", "ct:contract, urn:acme"},
                 {"office.hidden.customXml.customXml/item2.xml", "customXml/item2.xml", "Custom XML data (plain)", "plain"},
                 {"office.hidden.customXml.customXml/item3.xml", "customXml/item3.xml", "Custom XML data",
                  "customXml/item3.xml"}});
}

TEST(OfficeHiddenContentDetector, reportsExternalWorkbookLinksWithSanitisedTargets) {
    OfficePackageBuilder b;
    b.add("xl/externalLinks/externalLink1.xml", "<externalLink/>");
    b.add("xl/externalLinks/_rels/externalLink1.xml.rels",
          rels +
              "<Relationship Id=\"rId1\" Type=\"t\" Target=\"https://u:p@host.example/a/B.xlsx?q=1#f\" TargetMode=\"External\"/>"
              "<Relationship Id=\"rId2\" Type=\"t\" Target=\"Budget.xlsx\" TargetMode=\"EXTERNAL\"/>"
              "<Relationship Id=\"rId3\" Type=\"t\" Target=\"internal.xml\"/></Relationships>");
    b.add("xl/externalLinks/externalLink2.xml", "<externalLink/>");
    b.add("xl/externalLinks/_rels/externalLink2.xml.rels", "broken <");
    expectItems(D::detectExternalLinks(archiveOf(b)),
                {{"office.hidden.externalLink.xl/externalLinks/externalLink1.xml", "xl/externalLinks/externalLink1.xml",
                  "External Workbook Link: externalLink1.xml", "https://host.example/a/B.xlsx; Budget.xlsx"},
                 {"office.hidden.externalLink.xl/externalLinks/externalLink2.xml", "xl/externalLinks/externalLink2.xml",
                  "External Workbook Link: externalLink2.xml", "xl/externalLinks/externalLink2.xml"}});
}

TEST(OfficeHiddenContentDetector, reportsConnectionsWithoutCredentials) {
    const std::string command(100, 'c');
    OfficePackageBuilder b;
    b.add("xl/connections.xml",
          "<connections xmlns=\"urn:s\">"
          "<connection id=\"1\" name=\"Sales\"><dbPr connection=\"Provider=P;Password=x;Data Source=S;User ID=u\" "
          "command=\"" + command + "\"/></connection>"
          "<connection id=\"7\" sourceFile=\"https://u:p@h.example/x.csv?k=v\"/>"
          "<connection/>"
          "<connection name=\"Odc\" odcFile=\"C:\\Users\\jane\\My Data Sources\\q.odc\"/>"
          "<connection name=\"Hidden\"><dbPr connection=\"Password=x;Uid=y\"/></connection>"
          "</connections>");
    expectItems(D::detectConnections(archiveOf(b)),
                {{"office.hidden.connection.0.Sales", "xl/connections.xml#Sales", "External Data Connection: Sales",
                  "Provider=P; Data Source=S; command: " + command.substr(0, 80) + "\u2026"},
                 {"office.hidden.connection.1.7", "xl/connections.xml#7", "External Data Connection: 7",
                  "file: https://h.example/x.csv"},
                 {"office.hidden.connection.2.connection2", "xl/connections.xml#connection2",
                  "External Data Connection: connection2", "external data connection"},
                 {"office.hidden.connection.3.Odc", "xl/connections.xml#Odc", "External Data Connection: Odc",
                  "office data connection: C:\\Users\\jane\\My Data Sources\\q.odc"},
                 {"office.hidden.connection.4.Hidden", "xl/connections.xml#Hidden", "External Data Connection: Hidden",
                  "connection string (redacted)"}});
    OfficePackageBuilder broken;
    broken.add("xl/connections.xml", "<connections><connection name=\"a\">");
    EXPECT_TRUE(D::detectConnections(archiveOf(broken)).empty());
}

TEST(OfficeHiddenContentDetector, sanitisesTargetsAndConnectionStrings) {
    const std::vector<std::pair<std::string, std::string>> targets = {
        {"https://user:pass@host.example:8443/p/a.xlsx?x=1#frag", "https://host.example:8443/p/a.xlsx"},
        {"file:///C:/Users/jane/Book1.xlsx", "file:///C:/Users/jane/Book1.xlsx"},
        {"Book1.xlsx", "Book1.xlsx"},
        {"../shared/Book1.xlsx", "../shared/Book1.xlsx"},
        {"mailto:jane@example.com?subject=x", "mailto:jane@example.com"},
        {"\\\\server\\share\\Book.xlsx", "\\\\server\\share\\Book.xlsx"},
        {"", ""},
    };
    for (const auto& [input, expected] : targets) EXPECT_EQ(D::sanitizedTarget(input), expected) << input;
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"Provider=P;Password=x;Data Source=S;User ID=u", "Provider=P; Data Source=S"},
        {" server = s1 ;;DATABASE=db; pwd=x", "server = s1; DATABASE=db"},
        {"DSN=Payroll", "DSN=Payroll"},
        {"Password=x;User ID=u", "connection string (redacted)"},
        {"", "connection string (redacted)"},
    };
    for (const auto& [input, expected] : strings) EXPECT_EQ(D::sanitizedConnectionString(input), expected) << input;
}

TEST(OfficeHiddenContentDetector, readsRelationshipsAndRelationshipIds) {
    OfficePackageBuilder b;
    b.add("word/_rels/document.xml.rels",
          rels + "<Relationship Id=\"rId1\" Type=\"t1\" Target=\"a.xml\"/>"
                 "<Relationship Type=\"t2\" Target=\"no-id.xml\"/>"
                 "<Relationship Id=\"rId3\" Type=\"t3\" Target=\"http://x.example\" TargetMode=\"External\"/>"
                 "</Relationships>");
    const Archive archive = archiveOf(b);
    EXPECT_EQ(D::relationships(archive, "word/_rels/document.xml.rels"),
              (std::vector<OfficeRelationship>{{"rId1", "t1", "a.xml", false}, {"rId3", "t3", "http://x.example", true}}));
    EXPECT_EQ(D::relationships(archive, "WORD/_rels/DOCUMENT.xml.rels").size(), 2u);
    EXPECT_TRUE(D::relationships(archive, "missing.rels").empty());

    const std::string text =
        "<r xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:q=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" xmlns:z=\"urn:z\">"
        "<a r:id=\"rId1\"/><b q:id=\"rId2\"/><c z:id=\"rId3\"/><d id=\"rId4\"/>"
        "<e id=\"rId5\" r:id=\"\"/><f other=\"x\"/></r>";
    XMLDocument document(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::vector<std::optional<std::string>> ids;
    for (const auto& child : document.rootElement()->children()) ids.push_back(D::rIdAttribute(*child.asElement()));
    EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"rId1", "rId2", "rId3", "rId4", "rId5", std::nullopt}));
}

TEST(OfficeHiddenContentDetector, detectsInTheFixedOrder) {
    const Archive archive = archiveOf(testing::dirtyPackage(testing::OfficeKind::xlsx));
    std::vector<std::string> prefixes;
    for (const auto& item : D::detect(archive)) prefixes.push_back(item.id.substr(0, item.id.find('.', 14)));
    EXPECT_EQ(prefixes, (std::vector<std::string>{"office.hidden.embedded", "office.hidden.customXml",
                                                  "office.hidden.vba", "office.hidden.connection",
                                                  "office.hidden.externalLink"}));
}

}  // namespace
}  // namespace tavrin
