// The language-code table: ISO 639-2 codes (bibliographic and terminology forms, and a few
// withdrawn ones) with the English names the disc report prints. The names are kept as the
// report has always printed them, abbreviations included; do not "correct" them.
#include "discscanner/internal/lang/table.h"

namespace strev::discscanner::lang::internal {

const std::array<std::string_view, kTableSize> kCodes = {
    "abk", "ace", "ach", "ada", "aar", "afh", "afr", "afa", "aka", "akk", "alb", "sqi", "ale", "alg", "tut",
    "amh", "apa", "ara", "arc", "arp", "arn", "arw", "arm", "hye", "art", "asm", "ath", "aus", "map", "ava",
    "ave", "awa", "aym", "aze", "ban", "bat", "bal", "bam", "bai", "bad", "bnt", "bas", "bak", "baq", "eus",
    "btk", "bej", "bel", "bem", "ben", "ber", "bho", "bih", "bik", "bin", "bis", "bos", "bra", "bre", "bug",
    "bul", "bua", "bur", "mya", "cad", "car", "cat", "cau", "ceb", "cel", "cai", "chg", "cmc", "cha", "che",
    "chr", "chy", "chb", "chi", "zho", "chn", "chp", "cho", "chu", "chk", "chv", "cop", "cor", "cos", "cre",
    "mus", "crp", "cpe", "cpf", "cpp", "scr", "hrv", "cus", "cze", "ces", "dak", "dan", "day", "del", "din",
    "div", "doi", "dgr", "dra", "dua", "dut", "nld", "dum", "dyu", "dzo", "efi", "egy", "eka", "elx", "eng",
    "enm", "ang", "epo", "est", "ewe", "ewo", "fan", "fat", "fao", "fij", "fin", "fiu", "fon", "fre", "fra",
    "frm", "fro", "fry", "fur", "ful", "gaa", "glg", "lug", "gay", "gba", "gez", "geo", "kat", "ger", "deu",
    "nds", "gmh", "goh", "gem", "gil", "gon", "gor", "got", "grb", "grc", "gre", "ell", "grn", "guj", "gwi",
    "hai", "hau", "haw", "heb", "her", "hil", "him", "hin", "hmo", "hit", "hmn", "hun", "hup", "iba", "ice",
    "isl", "ibo", "ijo", "ilo", "inc", "ine", "ind", "ina", "ile", "iku", "ipk", "ira", "gle", "mga", "sga",
    "iro", "ita", "jpn", "jav", "jrb", "jpr", "kab", "kac", "kal", "kam", "kan", "kau", "kaa", "kar", "kas",
    "kaw", "kaz", "kha", "khm", "khi", "kho", "kik", "kmb", "kin", "kir", "kom", "kon", "kok", "kor", "kos",
    "kpe", "kro", "kua", "kum", "kur", "kru", "kut", "lad", "lah", "lam", "lao", "lat", "lav", "ltz", "lez",
    "lin", "lit", "loz", "lub", "lua", "lui", "lun", "luo", "lus", "mac", "mkd", "mad", "mag", "mai", "mak",
    "mlg", "may", "msa", "mal", "mlt", "mnc", "mdr", "man", "mni", "mno", "glv", "mao", "mri", "mar", "chm",
    "mah", "mwr", "mas", "myn", "men", "mic", "min", "mis", "moh", "mol", "mkh", "lol", "mon", "mos", "mul",
    "mun", "nah", "nau", "nav", "nde", "nbl", "ndo", "nep", "new", "nia", "nic", "ssa", "niu", "non", "nai",
    "sme", "nor", "nob", "nno", "nub", "nym", "nya", "nyn", "nyo", "nzi", "oci", "oji", "ori", "orm", "osa",
    "oss", "oto", "pal", "pau", "pli", "pam", "pag", "pan", "pap", "paa", "per", "fas", "peo", "phi", "phn",
    "pon", "pol", "por", "pra", "pro", "pus", "que", "roh", "raj", "rap", "rar", "roa", "rum", "ron", "rom",
    "run", "rus", "sal", "sam", "smi", "smo", "sad", "sag", "san", "sat", "srd", "sas", "sco", "gla", "sel",
    "sem", "scc", "srp", "srr", "shn", "sna", "sid", "sgn", "bla", "snd", "sin", "sit", "sio", "den", "sla",
    "slo", "slk", "slv", "sog", "som", "son", "snk", "wen", "nso", "sot", "sai", "spa", "suk", "sux", "sun",
    "sus", "swa", "ssw", "swe", "syr", "tgl", "tah", "tai", "tgk", "tmh", "tam", "tat", "tel", "ter", "tet",
    "tha", "tib", "bod", "tig", "tir", "tem", "tiv", "tli", "tpi", "tkl", "tog", "ton", "tsi", "tso", "tsn",
    "tum", "tur", "ota", "tuk", "tvl", "tyv", "twi", "uga", "uig", "ukr", "umb", "und", "urd", "uzb", "vai",
    "ven", "vie", "vol", "vot", "wak", "wal", "war", "was", "wel", "cym", "wol", "xho", "sah", "yao", "yap",
    "yid", "yor", "ypk", "znd", "zap", "zen", "zha", "zul", "zun",
};

const std::array<std::string_view, kTableSize> kNames = {
    "Abkhazian",  // abk
    "Achinese",  // ace
    "Acoli",  // ach
    "Adangme",  // ada
    "Afar",  // aar
    "Afrihili",  // afh
    "Afrikaans",  // afr
    "Afro-Asiatic (Other)",  // afa
    "Akan",  // aka
    "Akkadian",  // akk
    "Albanian",  // alb
    "Albanian",  // sqi
    "Aleut",  // ale
    "Algonquian languages",  // alg
    "Altaic (Other)",  // tut
    "Amharic",  // amh
    "Apache languages",  // apa
    "Arabic",  // ara
    "Aramaic",  // arc
    "Arapaho",  // arp
    "Araucanian",  // arn
    "Arawak",  // arw
    "Armenian",  // arm
    "Armenian",  // hye
    "Artificial (Other)",  // art
    "Assamese",  // asm
    "Athapascan languages",  // ath
    "Australian languages",  // aus
    "Austronesian (Other)",  // map
    "Avaric",  // ava
    "Avestan",  // ave
    "Awadhi",  // awa
    "Aymara",  // aym
    "Azerbaijani",  // aze
    "Balinese",  // ban
    "Baltic (Other)",  // bat
    "Baluchi",  // bal
    "Bambara",  // bam
    "Bamileke languages",  // bai
    "Banda",  // bad
    "Bantu (Other)",  // bnt
    "Basa",  // bas
    "Bashkir",  // bak
    "Basque",  // baq
    "Basque",  // eus
    "Batak (Indonesia)",  // btk
    "Beja",  // bej
    "Belarusian",  // bel
    "Bemba",  // bem
    "Bengali",  // ben
    "Berber (Other)",  // ber
    "Bhojpuri",  // bho
    "Bihari",  // bih
    "Bikol",  // bik
    "Bini",  // bin
    "Bislama",  // bis
    "Bosnian",  // bos
    "Braj",  // bra
    "Breton",  // bre
    "Buginese",  // bug
    "Bulgarian",  // bul
    "Buriat",  // bua
    "Burmese",  // bur
    "Burmese",  // mya
    "Caddo",  // cad
    "Carib",  // car
    "Catalan",  // cat
    "Caucasian (Other)",  // cau
    "Cebuano",  // ceb
    "Celtic (Other)",  // cel
    "Central American Indian (Other)",  // cai
    "Chagatai",  // chg
    "Chamic languages",  // cmc
    "Chamorro",  // cha
    "Chechen",  // che
    "Cherokee",  // chr
    "Cheyenne",  // chy
    "Chibcha",  // chb
    "Chinese",  // chi
    "Chinese",  // zho
    "Chinook jargon",  // chn
    "Chipewyan",  // chp
    "Choctaw",  // cho
    "Church Slavic",  // chu
    "Chuukese",  // chk
    "Chuvash",  // chv
    "Coptic",  // cop
    "Cornish",  // cor
    "Corsican",  // cos
    "Cree",  // cre
    "Creek",  // mus
    "Creoles and pidgins (Other)",  // crp
    "Creoles and pidgins,",  // cpe
    "Creoles and pidgins,",  // cpf
    "Creoles and pidgins,",  // cpp
    "Croatian",  // scr
    "Croatian",  // hrv
    "Cushitic (Other)",  // cus
    "Czech",  // cze
    "Czech",  // ces
    "Dakota",  // dak
    "Danish",  // dan
    "Dayak",  // day
    "Delaware",  // del
    "Dinka",  // din
    "Divehi",  // div
    "Dogri",  // doi
    "Dogrib",  // dgr
    "Dravidian (Other)",  // dra
    "Duala",  // dua
    "Dutch",  // dut
    "Dutch",  // nld
    "Dutch, Middle (ca. 1050-1350)",  // dum
    "Dyula",  // dyu
    "Dzongkha",  // dzo
    "Efik",  // efi
    "Egyptian (Ancient)",  // egy
    "Ekajuk",  // eka
    "Elamite",  // elx
    "English",  // eng
    "English, Middle (1100-1500)",  // enm
    "English, Old (ca.450-1100)",  // ang
    "Esperanto",  // epo
    "Estonian",  // est
    "Ewe",  // ewe
    "Ewondo",  // ewo
    "Fang",  // fan
    "Fanti",  // fat
    "Faroese",  // fao
    "Fijian",  // fij
    "Finnish",  // fin
    "Finno-Ugrian (Other)",  // fiu
    "Fon",  // fon
    "French",  // fre
    "French",  // fra
    "French, Middle (ca.1400-1600)",  // frm
    "French, Old (842-ca.1400)",  // fro
    "Frisian",  // fry
    "Friulian",  // fur
    "Fulah",  // ful
    "Ga",  // gaa
    "Gallegan",  // glg
    "Ganda",  // lug
    "Gayo",  // gay
    "Gbaya",  // gba
    "Geez",  // gez
    "Georgian",  // geo
    "Georgian",  // kat
    "German",  // ger
    "German",  // deu
    "Saxon",  // nds
    "German, Middle High (ca.1050-1500)",  // gmh
    "German, Old High (ca.750-1050)",  // goh
    "Germanic (Other)",  // gem
    "Gilbertese",  // gil
    "Gondi",  // gon
    "Gorontalo",  // gor
    "Gothic",  // got
    "Grebo",  // grb
    "Greek, Ancient (to 1453)",  // grc
    "Greek",  // gre
    "Greek",  // ell
    "Guarani",  // grn
    "Gujarati",  // guj
    "Gwich´in",  // gwi
    "Haida",  // hai
    "Hausa",  // hau
    "Hawaiian",  // haw
    "Hebrew",  // heb
    "Herero",  // her
    "Hiligaynon",  // hil
    "Himachali",  // him
    "Hindi",  // hin
    "Hiri Motu",  // hmo
    "Hittite",  // hit
    "Hmong",  // hmn
    "Hungarian",  // hun
    "Hupa",  // hup
    "Iban",  // iba
    "Icelandic",  // ice
    "Icelandic",  // isl
    "Igbo",  // ibo
    "Ijo",  // ijo
    "Iloko",  // ilo
    "Indic (Other)",  // inc
    "Indo-European (Other)",  // ine
    "Indonesian",  // ind
    "Interlingua (International",  // ina
    "Interlingue",  // ile
    "Inuktitut",  // iku
    "Inupiaq",  // ipk
    "Iranian (Other)",  // ira
    "Irish",  // gle
    "Irish, Middle (900-1200)",  // mga
    "Irish, Old (to 900)",  // sga
    "Iroquoian languages",  // iro
    "Italian",  // ita
    "Japanese",  // jpn
    "Javanese",  // jav
    "Judeo-Arabic",  // jrb
    "Judeo-Persian",  // jpr
    "Kabyle",  // kab
    "Kachin",  // kac
    "Kalaallisut",  // kal
    "Kamba",  // kam
    "Kannada",  // kan
    "Kanuri",  // kau
    "Kara-Kalpak",  // kaa
    "Karen",  // kar
    "Kashmiri",  // kas
    "Kawi",  // kaw
    "Kazakh",  // kaz
    "Khasi",  // kha
    "Khmer",  // khm
    "Khoisan (Other)",  // khi
    "Khotanese",  // kho
    "Kikuyu",  // kik
    "Kimbundu",  // kmb
    "Kinyarwanda",  // kin
    "Kirghiz",  // kir
    "Komi",  // kom
    "Kongo",  // kon
    "Konkani",  // kok
    "Korean",  // kor
    "Kosraean",  // kos
    "Kpelle",  // kpe
    "Kru",  // kro
    "Kuanyama",  // kua
    "Kumyk",  // kum
    "Kurdish",  // kur
    "Kurukh",  // kru
    "Kutenai",  // kut
    "Ladino",  // lad
    "Lahnda",  // lah
    "Lamba",  // lam
    "Lao",  // lao
    "Latin",  // lat
    "Latvian",  // lav
    "Letzeburgesch",  // ltz
    "Lezghian",  // lez
    "Lingala",  // lin
    "Lithuanian",  // lit
    "Lozi",  // loz
    "Luba-Katanga",  // lub
    "Luba-Lulua",  // lua
    "Luiseno",  // lui
    "Lunda",  // lun
    "Luo (Kenya and Tanzania)",  // luo
    "Lushai",  // lus
    "Macedonian",  // mac
    "Macedonian",  // mkd
    "Madurese",  // mad
    "Magahi",  // mag
    "Maithili",  // mai
    "Makasar",  // mak
    "Malagasy",  // mlg
    "Malay",  // may
    "Malay",  // msa
    "Malayalam",  // mal
    "Maltese",  // mlt
    "Manchu",  // mnc
    "Mandar",  // mdr
    "Mandingo",  // man
    "Manipuri",  // mni
    "Manobo languages",  // mno
    "Manx",  // glv
    "Maori",  // mao
    "Maori",  // mri
    "Marathi",  // mar
    "Mari",  // chm
    "Marshall",  // mah
    "Marwari",  // mwr
    "Masai",  // mas
    "Mayan languages",  // myn
    "Mende",  // men
    "Micmac",  // mic
    "Minangkabau",  // min
    "Miscellaneous languages",  // mis
    "Mohawk",  // moh
    "Moldavian",  // mol
    "Mon-Khmer (Other)",  // mkh
    "Mongo",  // lol
    "Mongolian",  // mon
    "Mossi",  // mos
    "Multiple languages",  // mul
    "Munda languages",  // mun
    "Nahuatl",  // nah
    "Nauru",  // nau
    "Navajo",  // nav
    "Ndebele, North",  // nde
    "Ndebele, South",  // nbl
    "Ndonga",  // ndo
    "Nepali",  // nep
    "Newari",  // new
    "Nias",  // nia
    "Niger-Kordofanian (Other)",  // nic
    "Nilo-Saharan (Other)",  // ssa
    "Niuean",  // niu
    "Norse, Old",  // non
    "North American Indian (Other)",  // nai
    "Northern Sami",  // sme
    "Norwegian",  // nor
    "Norwegian Bokmål",  // nob
    "Norwegian Nynorsk",  // nno
    "Nubian languages",  // nub
    "Nyamwezi",  // nym
    "Nyanja",  // nya
    "Nyankole",  // nyn
    "Nyoro",  // nyo
    "Nzima",  // nzi
    "Occitan",  // oci
    "Ojibwa",  // oji
    "Oriya",  // ori
    "Oromo",  // orm
    "Osage",  // osa
    "Ossetian",  // oss
    "Otomian languages",  // oto
    "Pahlavi",  // pal
    "Palauan",  // pau
    "Pali",  // pli
    "Pampanga",  // pam
    "Pangasinan",  // pag
    "Panjabi",  // pan
    "Papiamento",  // pap
    "Papuan (Other)",  // paa
    "Persian",  // per
    "Persian",  // fas
    "Persian, Old (ca.600-400 B.C.)",  // peo
    "Philippine (Other)",  // phi
    "Phoenician",  // phn
    "Pohnpeian",  // pon
    "Polish",  // pol
    "Portuguese",  // por
    "Prakrit languages",  // pra
    "Provençal",  // pro
    "Pushto",  // pus
    "Quechua",  // que
    "Raeto-Romance",  // roh
    "Rajasthani",  // raj
    "Rapanui",  // rap
    "Rarotongan",  // rar
    "Romance (Other)",  // roa
    "Romanian",  // rum
    "Romanian",  // ron
    "Romany",  // rom
    "Rundi",  // run
    "Russian",  // rus
    "Salishan languages",  // sal
    "Samaritan Aramaic",  // sam
    "Sami languages (Other)",  // smi
    "Samoan",  // smo
    "Sandawe",  // sad
    "Sango",  // sag
    "Sanskrit",  // san
    "Santali",  // sat
    "Sardinian",  // srd
    "Sasak",  // sas
    "Scots",  // sco
    "Gaelic",  // gla
    "Selkup",  // sel
    "Semitic (Other)",  // sem
    "Serbian",  // scc
    "Serbian",  // srp
    "Serer",  // srr
    "Shan",  // shn
    "Shona",  // sna
    "Sidamo",  // sid
    "Sign languages",  // sgn
    "Siksika",  // bla
    "Sindhi",  // snd
    "Sinhalese",  // sin
    "Sino-Tibetan (Other)",  // sit
    "Siouan languages",  // sio
    "Slave (Athapascan)",  // den
    "Slavic (Other)",  // sla
    "Slovak",  // slo
    "Slovak",  // slk
    "Slovenian",  // slv
    "Sogdian",  // sog
    "Somali",  // som
    "Songhai",  // son
    "Soninke",  // snk
    "Sorbian languages",  // wen
    "Sotho, Northern",  // nso
    "Sotho, Southern",  // sot
    "South American Indian (Other)",  // sai
    "Spanish",  // spa
    "Sukuma",  // suk
    "Sumerian",  // sux
    "Sundanese",  // sun
    "Susu",  // sus
    "Swahili",  // swa
    "Swati",  // ssw
    "Swedish",  // swe
    "Syriac",  // syr
    "Tagalog",  // tgl
    "Tahitian",  // tah
    "Tai (Other)",  // tai
    "Tajik",  // tgk
    "Tamashek",  // tmh
    "Tamil",  // tam
    "Tatar",  // tat
    "Telugu",  // tel
    "Tereno",  // ter
    "Tetum",  // tet
    "Thai",  // tha
    "Tibetan",  // tib
    "Tibetan",  // bod
    "Tigre",  // tig
    "Tigrinya",  // tir
    "Timne",  // tem
    "Tiv",  // tiv
    "Tlingit",  // tli
    "Tok Pisin",  // tpi
    "Tokelau",  // tkl
    "Tonga (Nyasa)",  // tog
    "Tonga (Tonga Islands)",  // ton
    "Tsimshian",  // tsi
    "Tsonga",  // tso
    "Tswana",  // tsn
    "Tumbuka",  // tum
    "Turkish",  // tur
    "Turkish, Ottoman (1500-1928)",  // ota
    "Turkmen",  // tuk
    "Tuvalu",  // tvl
    "Tuvinian",  // tyv
    "Twi",  // twi
    "Ugaritic",  // uga
    "Uighur",  // uig
    "Ukrainian",  // ukr
    "Umbundu",  // umb
    "Undetermined",  // und
    "Urdu",  // urd
    "Uzbek",  // uzb
    "Vai",  // vai
    "Venda",  // ven
    "Vietnamese",  // vie
    "Volapük",  // vol
    "Votic",  // vot
    "Wakashan languages",  // wak
    "Walamo",  // wal
    "Waray",  // war
    "Washo",  // was
    "Welsh",  // wel
    "Welsh",  // cym
    "Wolof",  // wol
    "Xhosa",  // xho
    "Yakut",  // sah
    "Yao",  // yao
    "Yapese",  // yap
    "Yiddish",  // yid
    "Yoruba",  // yor
    "Yupik languages",  // ypk
    "Zande",  // znd
    "Zapotec",  // zap
    "Zenaga",  // zen
    "Zhuang",  // zha
    "Zulu",  // zul
    "Zuni",  // zun
};

}  // namespace strev::discscanner::lang::internal
