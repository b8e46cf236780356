#include "office_fixtures.h"

#include <fstream>
#include <stdexcept>

#include "zip/archive.h"

namespace tavrin::testing {

std::vector<std::uint8_t> OfficePackageBuilder::bytes() const {
    Archive archive(std::vector<std::uint8_t>{}, Archive::AccessMode::create);
    const auto date = std::chrono::system_clock::from_time_t(1700000000);
    for (const auto& [path, content] : parts_) {
        archive.addEntry(path, EntryType::file, static_cast<std::int64_t>(content.size()), date, std::nullopt,
                         CompressionMethod::deflate, Archive::defaultWriteChunkSize, nullptr,
                         [&content](std::int64_t position, std::size_t size) {
                             const auto* begin = reinterpret_cast<const std::uint8_t*>(content.data()) + position;
                             return std::vector<std::uint8_t>(begin, begin + size);
                         });
    }
    return *archive.data();
}

void OfficePackageBuilder::write(const std::filesystem::path& path) const {
    const auto data = bytes();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* relationshipsNS = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* officeRelsNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string relationships(const std::vector<std::string>& rows) {
    std::string text = std::string(declaration) + "<Relationships xmlns=\"" + relationshipsNS + "\">";
    for (const auto& row : rows) text += row;
    return text + "</Relationships>";
}

std::string relationship(const std::string& id, const std::string& type, const std::string& target,
                         bool external = false) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + officeRelsNS + "/" + type + "\" Target=\"" + target + "\"" +
           (external ? " TargetMode=\"External\"" : "") + "/>";
}

struct KindParts {
    const char* mainPath;
    const char* mainContentType;
    const char* mainPart;
    const char* folder;
};

KindParts partsOf(OfficeKind kind) {
    switch (kind) {
        case OfficeKind::docx:
            return {"word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                    "<w:p><w:r><w:t>Quarterly plan</w:t></w:r></w:p></w:body></w:document>",
                    "word"};
        case OfficeKind::xlsx:
            return {"xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                    "<sheet name=\"Budget\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
                    "xl"};
        case OfficeKind::pptx:
            return {"ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
                    "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
                    "<p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>",
                    "ppt"};
    }
    throw std::logic_error("kind");
}

}  // namespace

std::string coreProperties() {
    return std::string(declaration) +
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dc:title>Merger plan</dc:title><dc:subject>Project Falcon</dc:subject><dc:creator>Jane Roe</dc:creator>"
           "<cp:keywords>confidential</cp:keywords><dc:description>Draft for the board</dc:description>"
           "<cp:lastModifiedBy>John Doe</cp:lastModifiedBy><cp:revision>7</cp:revision>"
           "<cp:lastPrinted>2024-02-01T10:00:00Z</cp:lastPrinted>"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-02T03:04:05Z</dcterms:created>"
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-03-05T14:02:09.250Z</dcterms:modified>"
           "<cp:category>Finance</cp:category><cp:contentStatus>Draft</cp:contentStatus>"
           "<dc:language>en-GB</dc:language></cp:coreProperties>";
}

std::string appProperties(OfficeKind kind) {
    std::string counts;
    switch (kind) {
        case OfficeKind::docx: counts = "<Pages>12</Pages><Words>3400</Words><Characters>18000</Characters><Lines>300</Lines><Paragraphs>80</Paragraphs><CharactersWithSpaces>21000</CharactersWithSpaces>"; break;
        case OfficeKind::xlsx: counts = "<DocSecurity>0</DocSecurity>"; break;
        case OfficeKind::pptx: counts = "<Slides>9</Slides><HiddenSlides>1</HiddenSlides><PresentationFormat>On-screen Show (16:9)</PresentationFormat>"; break;
    }
    return std::string(declaration) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Template>Normal.dotm</Template><TotalTime>95</TotalTime>" + counts +
           "<Application>Microsoft Office Word</Application><Company>Acme Secret Labs</Company>"
           "<Manager>Richard Roe</Manager><AppVersion>16.0000</AppVersion></Properties>";
}

std::string customProperties() {
    const std::string fmtid = "fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\"";
    return std::string(declaration) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<property " + fmtid + " pid=\"2\" name=\"ClientName\"><vt:lpwstr>Globex Corporation</vt:lpwstr></property>"
           "<property " + fmtid + " pid=\"3\" name=\"Approved\"><vt:bool>TRUE</vt:bool></property>"
           "<property " + fmtid + " pid=\"4\" name=\"Budget\"><vt:r8>1250000.5</vt:r8></property>"
           "<property " + fmtid + " pid=\"5\" name=\"DocumentNumber\"><vt:i4>x</vt:i4></property>"
           "<property " + fmtid + " pid=\"6\" name=\"ReviewDate\"><vt:filetime>2024-04-01T09:00:00Z</vt:filetime></property>"
           "<property " + fmtid + " pid=\"7\" name=\"\"><vt:lpwstr>nameless</vt:lpwstr></property>"
           "</Properties>";
}

std::string oleCompoundHeader() { return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'); }

OfficePackageBuilder minimalPackage(OfficeKind kind) {
    const KindParts p = partsOf(kind);
    OfficePackageBuilder b;
    b.add("[Content_Types].xml",
          std::string(declaration) +
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>"
              "<Override PartName=\"/" + std::string(p.mainPath) + "\" ContentType=\"" + p.mainContentType + "\"/>"
              "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
              "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
              "<Override PartName=\"/docProps/custom.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>"
              "</Types>");
    b.add("_rels/.rels", relationships({relationship("rId1", "officeDocument", p.mainPath)}));
    b.add(p.mainPath, std::string(declaration) + p.mainPart);
    return b;
}

OfficePackageBuilder dirtyPackage(OfficeKind kind) {
    const KindParts p = partsOf(kind);
    OfficePackageBuilder b = minimalPackage(kind);
    const std::string folder = p.folder;
    b.add("docProps/core.xml", coreProperties());
    b.add("docProps/app.xml", appProperties(kind));
    b.add("docProps/custom.xml", customProperties());
    b.add(folder + "/vbaProject.bin", oleCompoundHeader() + "Attribute VB_Name = \"Module1\"");
    b.add(folder + "/embeddings/oleObject1.bin", oleCompoundHeader());
    b.add("customXml/item1.xml", std::string(declaration) + "<ct:contractData xmlns:ct=\"urn:acme:contracts\"><ct:party>Globex</ct:party></ct:contractData>");
    b.add("customXml/itemProps1.xml", std::string(declaration) + "<ds:datastoreItem xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\" ds:itemID=\"{1}\"/>");
    b.add("customXml/_rels/item1.xml.rels", relationships({relationship("rId1", "customXmlProps", "itemProps1.xml")}));
    if (kind == OfficeKind::xlsx) {
        b.add("xl/externalLinks/externalLink1.xml", std::string(declaration) + "<externalLink xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
        b.add("xl/externalLinks/_rels/externalLink1.xml.rels",
              relationships({relationship("rId1", "externalLinkPath",
                                          "https://jane:hunter2@files.acme.example/finance/Payroll%202024.xlsx?token=abc#Sheet1",
                                          true)}));
        b.add("xl/connections.xml",
              std::string(declaration) +
                  "<connections xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                  "<connection id=\"1\" name=\"Sales DB\" type=\"1\"><dbPr connection=\"Provider=SQLOLEDB;Password=s3cret;"
                  "Data Source=sql.acme.example;User ID=jane\" command=\"SELECT * FROM salaries\"/></connection>"
                  "</connections>");
    }
    return b;
}

}  // namespace tavrin::testing
