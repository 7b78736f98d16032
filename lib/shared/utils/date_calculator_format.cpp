/*
 * Writes short dates in the order and punctuation of the display language, and the year of a
 * Japanese era. The locale tag is cut down to its language, which picks the layout; Japanese uses
 * the era table unless the settings ask for the Gregorian calendar, and languages without a layout
 * here get the English one. Both public functions find the era by the same search, but one prints
 * the stored short name and the other the full one. Month names come from ICU, read once into a
 * shared table, except the Russian ones.
 */
#include "shared/utils/date_calculator_format.h"

#include "shared/models/app_settings.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// An entry holds from its key until the key of the next, so no end date is stored and the array
// has to stay in ascending key order for the search in eraOf.
struct Era {
    qint64 key; // year * 10000 + month * 100 + day of the first day
    // The calendar year before the era's first, so the first year counts as 1 whatever month the
    // era began in: with 2018, 2019 gives 1 and 2024 gives 6.
    int offset; // era year = year - offset
    const char16_t *name; // the last five by their initial
};

// Japanese eras in order; 大化 covers every date before 白雉.
constexpr Era eras[] = {
    {0, 644, u"大化"},
    {6500215, 649, u"白雉"},
    {6720101, 671, u"白鳳"},
    {6860720, 685, u"朱鳥"},
    {7010321, 700, u"大宝"},
    {7040510, 703, u"慶雲"},
    {7080111, 707, u"和銅"},
    {7150902, 714, u"霊亀"},
    {7171117, 716, u"養老"},
    {7240204, 723, u"神亀"},
    {7290805, 728, u"天平"},
    {7490414, 748, u"天平感宝"},
    {7490702, 748, u"天平勝宝"},
    {7570818, 756, u"天平宝字"},
    {7650107, 764, u"天平神護"},
    {7670816, 766, u"神護景雲"},
    {7701001, 769, u"宝亀"},
    {7810101, 780, u"天応"},
    {7820819, 781, u"延暦"},
    {8060518, 805, u"大同"},
    {8100919, 809, u"弘仁"},
    {8240105, 823, u"天長"},
    {8340103, 833, u"承和"},
    {8480613, 847, u"嘉祥"},
    {8510428, 850, u"仁寿"},
    {8541130, 853, u"斉衡"},
    {8570221, 856, u"天安"},
    {8590415, 858, u"貞観"},
    {8770416, 876, u"元慶"},
    {8850221, 884, u"仁和"},
    {8890427, 888, u"寛平"},
    {8980426, 897, u"昌泰"},
    {9010715, 900, u"延喜"},
    {9230411, 922, u"延長"},
    {9310426, 930, u"承平"},
    {9380522, 937, u"天慶"},
    {9470422, 946, u"天暦"},
    {9571027, 956, u"天徳"},
    {9610216, 960, u"応和"},
    {9640710, 963, u"康保"},
    {9680813, 967, u"安和"},
    {9700325, 969, u"天禄"},
    {9731220, 972, u"天延"},
    {9760713, 975, u"貞元"},
    {9781129, 977, u"天元"},
    {9830415, 982, u"永観"},
    {9850427, 984, u"寛和"},
    {9870405, 986, u"永延"},
    {9890808, 988, u"永祚"},
    {9901107, 989, u"正暦"},
    {9950222, 994, u"長徳"},
    {9990113, 998, u"長保"},
    {10040720, 1003, u"寛弘"},
    {10121225, 1011, u"長和"},
    {10170423, 1016, u"寛仁"},
    {10210202, 1020, u"治安"},
    {10240713, 1023, u"万寿"},
    {10280725, 1027, u"長元"},
    {10370421, 1036, u"長暦"},
    {10401110, 1039, u"長久"},
    {10441124, 1043, u"寛徳"},
    {10460414, 1045, u"永承"},
    {10530111, 1052, u"天喜"},
    {10580829, 1057, u"康平"},
    {10650802, 1064, u"治暦"},
    {10690413, 1068, u"延久"},
    {10740823, 1073, u"承保"},
    {10771117, 1076, u"承暦"},
    {10810210, 1080, u"永保"},
    {10840207, 1083, u"応徳"},
    {10870407, 1086, u"寛治"},
    {10941215, 1093, u"嘉保"},
    {10961217, 1095, u"永長"},
    {10971121, 1096, u"承徳"},
    {10990828, 1098, u"康和"},
    {11040210, 1103, u"長治"},
    {11060409, 1105, u"嘉承"},
    {11080803, 1107, u"天仁"},
    {11100713, 1109, u"天永"},
    {11130713, 1112, u"永久"},
    {11180403, 1117, u"元永"},
    {11200410, 1119, u"保安"},
    {11240403, 1123, u"天治"},
    {11260122, 1125, u"大治"},
    {11310129, 1130, u"天承"},
    {11320811, 1131, u"長承"},
    {11350427, 1134, u"保延"},
    {11410710, 1140, u"永治"},
    {11420428, 1141, u"康治"},
    {11440223, 1143, u"天養"},
    {11450722, 1144, u"久安"},
    {11510126, 1150, u"仁平"},
    {11541028, 1153, u"久寿"},
    {11560427, 1155, u"保元"},
    {11590420, 1158, u"平治"},
    {11600110, 1159, u"永暦"},
    {11610904, 1160, u"応保"},
    {11630329, 1162, u"長寛"},
    {11650605, 1164, u"永万"},
    {11660827, 1165, u"仁安"},
    {11690408, 1168, u"嘉応"},
    {11710421, 1170, u"承安"},
    {11750728, 1174, u"安元"},
    {11770804, 1176, u"治承"},
    {11810714, 1180, u"養和"},
    {11820527, 1181, u"寿永"},
    {11840416, 1183, u"元暦"},
    {11850814, 1184, u"文治"},
    {11900411, 1189, u"建久"},
    {11990427, 1198, u"正治"},
    {12010213, 1200, u"建仁"},
    {12040220, 1203, u"元久"},
    {12060427, 1205, u"建永"},
    {12071025, 1206, u"承元"},
    {12110309, 1210, u"建暦"},
    {12131206, 1212, u"建保"},
    {12190412, 1218, u"承久"},
    {12220413, 1221, u"貞応"},
    {12241120, 1223, u"元仁"},
    {12250420, 1224, u"嘉禄"},
    {12271210, 1226, u"安貞"},
    {12290305, 1228, u"寛喜"},
    {12320402, 1231, u"貞永"},
    {12330415, 1232, u"天福"},
    {12341105, 1233, u"文暦"},
    {12350919, 1234, u"嘉禎"},
    {12381123, 1237, u"暦仁"},
    {12390207, 1238, u"延応"},
    {12400716, 1239, u"仁治"},
    {12430226, 1242, u"寛元"},
    {12470228, 1246, u"宝治"},
    {12490318, 1248, u"建長"},
    {12561005, 1255, u"康元"},
    {12570314, 1256, u"正嘉"},
    {12590326, 1258, u"正元"},
    {12600413, 1259, u"文応"},
    {12610220, 1260, u"弘長"},
    {12640228, 1263, u"文永"},
    {12750425, 1274, u"建治"},
    {12780301, 1277, u"弘安"},
    {12880428, 1287, u"正応"},
    {12930805, 1292, u"永仁"},
    {12990425, 1298, u"正安"},
    {13021121, 1301, u"乾元"},
    {13030805, 1302, u"嘉元"},
    {13061214, 1305, u"徳治"},
    {13081009, 1307, u"延慶"},
    {13110428, 1310, u"応長"},
    {13120320, 1311, u"正和"},
    {13170203, 1316, u"文保"},
    {13190428, 1318, u"元応"},
    {13210223, 1320, u"元亨"},
    {13241209, 1323, u"正中"},
    {13260426, 1325, u"嘉暦"},
    {13290829, 1328, u"元徳"},
    {13310809, 1330, u"元弘"},
    {13340129, 1333, u"建武"},
    {13360229, 1335, u"延元"},
    {13400428, 1339, u"興国"},
    {13461208, 1345, u"正平"},
    {13700724, 1369, u"建徳"},
    {13720401, 1371, u"文中"},
    {13750527, 1374, u"天授"},
    {13790322, 1378, u"康暦"},
    {13810210, 1380, u"弘和"},
    {13840428, 1383, u"元中"},
    {13870822, 1386, u"至徳"},
    {13870823, 1386, u"嘉慶"},
    {13890209, 1388, u"康応"},
    {13900326, 1389, u"明徳"},
    {13940705, 1393, u"応永"},
    {14280427, 1427, u"正長"},
    {14290905, 1428, u"永享"},
    {14410217, 1440, u"嘉吉"},
    {14440205, 1443, u"文安"},
    {14490728, 1448, u"宝徳"},
    {14520725, 1451, u"享徳"},
    {14550725, 1454, u"康正"},
    {14570928, 1456, u"長禄"},
    {14601221, 1459, u"寛正"},
    {14660228, 1465, u"文正"},
    {14670303, 1466, u"応仁"},
    {14690428, 1468, u"文明"},
    {14870729, 1486, u"長享"},
    {14890821, 1488, u"延徳"},
    {14920719, 1491, u"明応"},
    {15010301, 1500, u"文亀"},
    {15040301, 1503, u"永正"},
    {15210823, 1520, u"大永"},
    {15280820, 1527, u"享禄"},
    {15320729, 1531, u"天文"},
    {15551023, 1554, u"弘治"},
    {15580228, 1557, u"永禄"},
    {15700423, 1569, u"元亀"},
    {15730728, 1572, u"天正"},
    {15921208, 1591, u"文禄"},
    {15961027, 1595, u"慶長"},
    {16150713, 1614, u"元和"},
    {16240301, 1623, u"寛永"},
    {16441216, 1643, u"正保"},
    {16480215, 1647, u"慶安"},
    {16520918, 1651, u"承応"},
    {16550413, 1654, u"明暦"},
    {16580723, 1657, u"万治"},
    {16610425, 1660, u"寛文"},
    {16730921, 1672, u"延宝"},
    {16810929, 1680, u"天和"},
    {16840221, 1683, u"貞享"},
    {16880930, 1687, u"元禄"},
    {17040313, 1703, u"宝永"},
    {17110425, 1710, u"正徳"},
    {17160622, 1715, u"享保"},
    {17360428, 1735, u"元文"},
    {17410227, 1740, u"寛保"},
    {17440221, 1743, u"延享"},
    {17480712, 1747, u"寛延"},
    {17511027, 1750, u"宝暦"},
    {17640602, 1763, u"明和"},
    {17721116, 1771, u"安永"},
    {17810402, 1780, u"天明"},
    {17890125, 1788, u"寛政"},
    {18010205, 1800, u"享和"},
    {18040211, 1803, u"文化"},
    {18180422, 1817, u"文政"},
    {18301210, 1829, u"天保"},
    {18441202, 1843, u"弘化"},
    {18480228, 1847, u"嘉永"},
    {18541127, 1853, u"安政"},
    {18600318, 1859, u"万延"},
    {18610219, 1860, u"文久"},
    {18640220, 1863, u"元治"},
    {18650407, 1864, u"慶応"},
    {18681023, 1867, u"M"},
    {19120730, 1911, u"T"},
    {19261225, 1925, u"S"},
    {19890108, 1988, u"H"},
    {20190501, 2018, u"R"},
};

// The reference points into the constant table and stays valid. A new era applies from its first
// day: 20190430 is still H, 20190501 is R.
const Era &eraOf(int year, int month, int day)
{
    // Month and day take two decimal places each, so keys sort as dates do. Widening to 64 bits
    // first keeps large years from overflowing.
    const qint64 key = qint64(year) * 10000 + month * 100 + day;
    // Finds the first era that starts after the date; the one in force is the entry before it,
    // including an era that starts on that very day.
    const auto after = std::upper_bound(std::begin(eras), std::end(eras), key,
                                        [](qint64 k, const Era &e) { return k < e.key; });
    // A negative key, from a year below 0, sorts before the first entry, and stepping back from
    // there would leave the array.
    return after == std::begin(eras) ? eras[0] : *(after - 1);
}

// Expands the initials stored for the five latest eras; older names are already complete and pass
// through. Another era stored by its initial needs a line here too, or japaneseEraYear prints the
// bare letter.
QString fullEraName(const Era &era)
{
    const QString name = QString::fromUtf16(era.name);
    if (name == u"M") return QStringLiteral("明治");
    if (name == u"T") return QStringLiteral("大正");
    if (name == u"S") return QStringLiteral("昭和");
    if (name == u"H") return QStringLiteral("平成");
    if (name == u"R") return QStringLiteral("令和");
    return name;
}

// Pads with a zero to a width of two, so 5 becomes 05; longer numbers are not cut.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Abbreviated month names (format context) of the languages whose pattern uses them.
const QString &shortMonth(const QString &language, int month)
{
    struct Names {
        QString language;
        std::array<QString, 12> months;
    };
    // Built on the first call and kept until the program ends, which keeps the returned references
    // valid. C++ runs this initialiser once even when several threads arrive together.
    static const std::array<Names, 6> table = [] {
        std::array<Names, 6> out;
        const char *languages[6] = {"en", "fr", "tr", "it", "sv", "es"};
        for (int i = 0; i < 6; ++i) {
            out[i].language = QString::fromLatin1(languages[i]);
            UErrorCode status = U_ZERO_ERROR;
            const icu::Locale locale(languages[i]);
            const icu::DateFormatSymbols symbols(locale, status);
            int32_t count = 0;
            // The array belongs to symbols and goes away with it at the end of this pass, hence
            // the copies below. If ICU reports a failure, the pointer is null.
            const icu::UnicodeString *names =
                U_SUCCESS(status) ? symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED)
                                  : nullptr;
            // The length is passed explicitly because ICU's buffer need not end in a zero. A month
            // that ICU does not supply falls back to its number, 5 for May.
            for (int m = 0; m < 12; ++m)
                out[i].months[m] = names && m < count
                    ? QString(reinterpret_cast<const QChar *>(names[m].getBuffer()), names[m].length())
                    : QString::number(m + 1);
        }
        return out;
    }();
    for (const Names &n : table)
        if (n.language == language)
            return n.months[month - 1];
    // Entry 0 is English, so the order of the languages array matters here.
    return table[0].months[month - 1];
}

} // namespace

// Month and day serve only to pick the era: 2019 is 平成31年 up to 30 April and 令和元年 from 1 May.
QString DateCalculatorFormat::japaneseEraYear(int year, int month, int day)
{
    const Era &era = eraOf(year, month, day);
    const int eraYear = year - era.offset;
    return fullEraName(era) + (eraYear == 1 ? QStringLiteral("元") : QString::number(eraYear)) + u'年';
}

QString DateCalculatorFormat::date(int year, int month, int day, QStringView localeTag, const AppSettings &settings)
{
    // The month indexes twelve-element arrays here and in shortMonth, so one out of range ends
    // with an empty string. The day is printed as given, without a check.
    if (month < 1 || month > 12)
        return QString();
    // Keeps what precedes the first hyphen or underscore: zh-Hant-TW becomes zh. Without a
    // separator, cut stays at the full length and the whole tag is the language.
    qsizetype cut = localeTag.size();
    for (qsizetype i = 0; i < localeTag.size(); ++i) {
        if (localeTag[i] == u'-' || localeTag[i] == u'_') {
            cut = i;
            break;
        }
    }
    QString language = localeTag.left(cut).toString();
    // Any mode other than gregorian selects era dates; the setting is read for Japanese alone.
    if (language == u"ja" && settings.resolvedJapaneseCalendarDisplayMode() != u"gregorian") {
        // Uses the short name and a plain number even for the first year: 1 May 2019 is R1/05/01,
        // where japaneseEraYear writes 元.
        const Era &era = eraOf(year, month, day);
        return QString::fromUtf16(era.name) + QString::number(year - era.offset) + u'/' + twoDigits(month) + u'/'
            + twoDigits(day);
    }
    // Years before 1 print as their distance from year 1, without an era marker.
    const QString y = QString::number(year > 0 ? qint64(year) : 1 - qint64(year));
    // With y computed as above, year 0 prints as 1 and year -1 as 2; 64-bit arithmetic holds the
    // result even for the lowest int.
    const QString d = QString::number(day), m = QString::number(month);
    // Russian has to come before the list below, which lacks it and would turn it into English.
    if (language == u"ru") {
        static const char16_t *const ruMonths[12] = {u"янв.", u"февр.", u"марта", u"апр.", u"мая", u"июня",
                                                     u"июля", u"авг.", u"сент.", u"окт.", u"нояб.", u"дек."};
        // U+202F is a narrow no-break space, which keeps г. on the same line as the year.
        return d + u' ' + QString::fromUtf16(ruMonths[month - 1]) + u' ' + y + QChar(0x202F) + QStringLiteral("г.");
    }
    static const QStringList own = {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("de"),
                                    QStringLiteral("fr"), QStringLiteral("ko"), QStringLiteral("tr"), QStringLiteral("it"),
                                    QStringLiteral("sv"), QStringLiteral("es")};
    // A language outside the list, such as pt, or an empty tag takes the English layout.
    if (!own.contains(language))
        language = QStringLiteral("en");
    // Reached only in gregorian mode, since era dates have already returned: 2024/05/01.
    if (language == u"ja")
        return y + u'/' + twoDigits(month) + u'/' + twoDigits(day);
    if (language == u"zh")
        return y + u'年' + m + u'月' + d + u'日';
    if (language == u"de")
        return twoDigits(day) + u'.' + twoDigits(month) + u'.' + y;
    if (language == u"ko")
        return y + QStringLiteral(". ") + m + QStringLiteral(". ") + d + u'.';
    if (language == u"en")
        return shortMonth(language, month) + u' ' + d + QStringLiteral(", ") + y;
    // Left here are fr, tr, it, sv and es, in the order day, month, year. A language added to the
    // list without its own branch also needs an entry in shortMonth, or its months come out in
    // English.
    return d + u' ' + shortMonth(language, month) + u' ' + y;
}
