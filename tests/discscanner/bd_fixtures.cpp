#include "discscanner/bd_fixtures.h"

namespace strev::discscanner::testing {

namespace {

void Add8(std::vector<uint8_t>& b, uint8_t v) { b.push_back(v); }
void Add16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Add32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void AddText(std::vector<uint8_t>& b, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) b.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : '0');
}

// Appends a section: a 4-byte length, then the body.
void AddSection32(std::vector<uint8_t>& b, const std::vector<uint8_t>& body) {
  Add32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}

void AddStreamEntry(std::vector<uint8_t>& b, const MplsStream& s) {
  std::vector<uint8_t> entry;
  Add8(entry, s.entryType);
  switch (s.entryType) {
    case 2:
    case 4:
      Add8(entry, s.subpath);
      Add8(entry, s.subclip);
      Add16(entry, s.pid);
      break;
    case 3:
      Add8(entry, s.subpath);
      Add16(entry, s.pid);
      break;
    default:
      Add16(entry, s.pid);
      break;
  }
  while (entry.size() < 9) entry.push_back(0);
  Add8(b, static_cast<uint8_t>(entry.size()));
  b.insert(b.end(), entry.begin(), entry.end());
  std::vector<uint8_t> attrs;
  Add8(attrs, s.type);
  attrs.insert(attrs.end(), s.attrs.begin(), s.attrs.end());
  Add8(b, static_cast<uint8_t>(attrs.size()));
  b.insert(b.end(), attrs.begin(), attrs.end());
}

void AddRefs(std::vector<uint8_t>& b, const std::vector<uint8_t>& refs) {
  Add8(b, static_cast<uint8_t>(refs.size()));
  Add8(b, 0);
  b.insert(b.end(), refs.begin(), refs.end());
  if (refs.size() % 2 == 1) Add8(b, 0);
}

}  // namespace

void PutBE16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

std::vector<uint8_t> VideoAttrs(uint8_t format, uint8_t rate, uint8_t aspect) {
  return {static_cast<uint8_t>(format << 4 | rate), static_cast<uint8_t>(aspect << 4), 0, 0};
}

std::vector<uint8_t> AudioAttrs(uint8_t layout, uint8_t rate_code, const std::string& language) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(layout << 4 | rate_code)};
  AddText(out, language, 3);
  return out;
}

std::vector<uint8_t> GraphicsAttrs(const std::string& language) {
  std::vector<uint8_t> out;
  AddText(out, language, 3);
  out.push_back(0);
  return out;
}

std::vector<uint8_t> TextAttrs(const std::string& language) {
  std::vector<uint8_t> out = {1};  // character code
  AddText(out, language, 3);
  return out;
}

Clpi BuildClpi(const ClpiSpec& spec) {
  Clpi out;
  std::vector<uint8_t>& b = out.bytes;
  AddText(b, spec.typeIndicator, 8);
  b.resize(40, 0);
  // ClipInfo: reserved, stream type, application type, flags, recording rate, source packets.
  std::vector<uint8_t> clip_info;
  Add16(clip_info, 0);
  Add8(clip_info, 1);
  Add8(clip_info, 1);
  Add32(clip_info, 0);
  Add32(clip_info, 48'000'000);
  Add32(clip_info, spec.sourcePackets);
  AddSection32(b, clip_info);

  out.sequenceInfo = b.size();
  std::vector<uint8_t> sequence;
  Add8(sequence, 0);
  Add8(sequence, static_cast<uint8_t>(spec.atc.size()));
  for (const ClpiAtc& atc : spec.atc) {
    Add32(sequence, atc.startPacket);
    Add8(sequence, atc.stcCount.value_or(static_cast<uint8_t>(atc.stc.size())));
    Add8(sequence, atc.offsetId);
    for (const ClpiStc& stc : atc.stc) {
      Add16(sequence, stc.pcrPid);
      Add32(sequence, stc.startPacket);
      Add32(sequence, stc.presentationStart);
      Add32(sequence, stc.presentationEnd);
    }
  }
  AddSection32(b, sequence);

  out.programInfo = b.size();
  std::vector<uint8_t> program;
  Add8(program, 0);
  Add8(program, spec.programs);
  Add32(program, spec.programStart);
  Add16(program, 0x0100);
  Add8(program, static_cast<uint8_t>(spec.streams.size()));
  Add8(program, 0);
  out.firstStream = out.programInfo + 4 + program.size();
  for (const ClpiStream& s : spec.streams) {
    Add16(program, s.pid);
    Add8(program, s.codingLength.value_or(static_cast<uint8_t>(1 + s.attrs.size())));
    Add8(program, s.type);
    program.insert(program.end(), s.attrs.begin(), s.attrs.end());
  }
  AddSection32(b, program);
  PutBE32(b, 8, static_cast<uint32_t>(out.sequenceInfo));
  PutBE32(b, 12, static_cast<uint32_t>(out.programInfo));
  return out;
}

Mpls BuildMpls(const MplsSpec& spec) {
  Mpls out;
  std::vector<uint8_t>& b = out.bytes;
  AddText(b, spec.typeIndicator, 8);
  b.resize(40, 0);
  // AppInfoPlayList: 14 bytes; the MVC base-view flag is bit 4 of its flags (file byte 56).
  std::vector<uint8_t> app(14, 0);
  app[1] = 1;
  app[12] = spec.mvcBaseViewRight ? 0x10 : 0;
  AddSection32(b, app);

  out.playList = b.size();
  std::vector<uint8_t> list;
  Add16(list, 0);
  Add16(list, static_cast<uint16_t>(spec.items.size()));
  Add16(list, 0);
  const size_t list_body = out.playList + 4;
  for (const MplsItem& item : spec.items) {
    std::vector<uint8_t> body;
    AddText(body, item.clip, 5);
    AddText(body, item.codec, 4);
    Add8(body, 0);
    Add8(body, static_cast<uint8_t>((item.multiAngle ? 0x10 : 0) | (item.connection & 0x0F)));
    Add8(body, item.stcId);
    Add32(body, item.in);
    Add32(body, item.out);
    for (int i = 0; i < 12; ++i) Add8(body, 0);
    if (item.multiAngle) {
      Add8(body, item.angleCount.value_or(static_cast<uint8_t>(1 + item.angles.size())));
      Add8(body, item.angleFlags);
      for (const MplsAngle& angle : item.angles) {
        AddText(body, angle.clip, 5);
        AddText(body, angle.codec, 4);
        Add8(body, angle.stcId);
      }
    }
    const size_t stn_in_body = body.size();
    std::vector<uint8_t> stn;
    Add16(stn, 0);
    const MplsStn& t = item.stn;
    for (size_t n : {t.video.size(), t.audio.size(), t.pg.size(), t.ig.size(), t.secondaryAudio.size(),
                     t.secondaryVideo.size(), t.pip.size()}) {
      Add8(stn, static_cast<uint8_t>(n));
    }
    for (int i = 0; i < 5; ++i) Add8(stn, 0);
    for (const auto& s : t.video) AddStreamEntry(stn, s);
    for (const auto& s : t.audio) AddStreamEntry(stn, s);
    for (const auto& s : t.pg) AddStreamEntry(stn, s);
    for (const auto& s : t.pip) AddStreamEntry(stn, s);  // picture-in-picture graphics follow the graphics
    for (const auto& s : t.ig) AddStreamEntry(stn, s);
    for (const auto& s : t.secondaryAudio) {
      AddStreamEntry(stn, s);
      AddRefs(stn, s.refs);
    }
    for (const auto& s : t.secondaryVideo) {
      AddStreamEntry(stn, s);
      AddRefs(stn, s.refs);
      AddRefs(stn, s.refs2);
    }
    Add16(body, static_cast<uint16_t>(stn.size()));
    body.insert(body.end(), stn.begin(), stn.end());
    const size_t item_at = list_body + list.size();
    out.items.push_back(item_at);
    out.stn.push_back(item_at + 2 + stn_in_body);
    Add16(list, static_cast<uint16_t>(body.size()));
    list.insert(list.end(), body.begin(), body.end());
  }
  AddSection32(b, list);

  out.marks = b.size();
  std::vector<uint8_t> marks;
  Add16(marks, static_cast<uint16_t>(spec.marks.size()));
  for (const MplsMark& m : spec.marks) {
    Add8(marks, 0);
    Add8(marks, m.type);
    Add16(marks, m.item);
    Add32(marks, m.time);
    Add16(marks, 0xFFFF);
    Add32(marks, 0);
  }
  AddSection32(b, marks);
  PutBE32(b, 8, static_cast<uint32_t>(out.playList));
  PutBE32(b, 12, static_cast<uint32_t>(out.marks));
  return out;
}

}  // namespace strev::discscanner::testing
