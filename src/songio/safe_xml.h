// XML from outside read with pugixml, which never loads a DTD or an external entity and
// expands only the predefined and numeric references. A document that declares entities of
// its own (the way XML bombs and external-entity tricks start) is refused outright.
#pragma once

#include <pugixml.hpp>
#include <string_view>

#include "core/error.h"

namespace tv {

// what names the document in messages ("MusicXML", "压缩乐谱的 container.xml").
Status LoadSafeXml(pugi::xml_document& doc, std::string_view bytes, std::string_view what);

}  // namespace tv
