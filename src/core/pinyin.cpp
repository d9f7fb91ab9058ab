/*
 * Turns an ideograph into a toneless pinyin spelling and tells whether a spelling is a known
 * syllable. A lyric is scanned for its first ideograph, which goes through PinyinOf to the one
 * process-wide Converter. There a cached reading is returned, or ICU produces one with tone marks
 * and convert reduces it to the letters a to z. An empty string stands for every kind of failure.
 * The syllable table does not depend on ICU.
 */
#include "core/pinyin.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/text.h"

namespace tv {

namespace {

// A transliterator is not safe for concurrent use, so the one instance sits behind a mutex.
struct Converter {
  // Guards hanLatin and cache together; both are touched only while it is held.
  std::mutex mu;
  std::unique_ptr<icu::Transliterator> hanLatin;
  // Readings already worked out: the transliterator is slow and lyrics repeat characters.
  // Bounded by the number of ideographs.
  std::unordered_map<char32_t, std::string> cache;
  // ICU owns this shared instance, so it is a plain pointer and must not be deleted.
  const icu::Normalizer2* nfd = nullptr;

  // A failure is not reported here: the member stays null, and PinyinOf then answers "" for every
  // character.
  Converter() {
    UErrorCode status = U_ZERO_ERROR;
    hanLatin.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) hanLatin.reset();
    // ICU calls do nothing when handed a status that already holds a failure, so a failed
    // transliterator would otherwise take the normalizer down with it.
    status = U_ZERO_ERROR;
    nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd = nullptr;
  }
};

Converter& converter() {
  // Initialising a function-local static is thread-safe: a caller that arrives during the first
  // construction waits for it to finish.
  static Converter c;
  return c;
}

}  // namespace

bool IsCJKIdeograph(char32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0xF900 && cp <= 0xFAFF);
}

namespace {

// Needs c.mu held and both ICU pointers non-null. For 绿 the transliterator gives "lǜ", which
// decomposes to l, u, U+0308, U+0300 and ends up as "lv".
std::string convert(Converter& c, char32_t ideograph) {
  icu::UnicodeString text(static_cast<UChar32>(ideograph));
  c.hanLatin->transliterate(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed = c.nfd->normalize(text, status);
  if (U_FAILURE(status)) return "";
  // After decomposition ü is u + U+0308 and every tone is a combining mark after its vowel.
  std::string reading;
  for (int32_t i = 0; i < decomposed.length(); ++i) {
    char16_t ch = decomposed.charAt(i);
    // Has to come before the range check below, which also covers U+0308 and would turn "lü" into
    // "lu". After a letter other than u the mark is simply dropped.
    if (ch == u'\u0308') {
      if (!reading.empty() && (reading.back() == 'u' || reading.back() == 'U'))
        reading.back() = 'v';
      continue;
    }
    if (ch >= 0x0300 && ch <= 0x036F) continue;
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    if (ch < 'a' || ch > 'z') return "";  // not a Latin reading: the converter had none
    reading.push_back(static_cast<char>(ch));
  }
  return reading;
}

}  // namespace

std::string PinyinOf(char32_t ideograph) {
  Converter& c = converter();
  // The pointers are set only in the constructor, so they can be read without the lock. Refusing
  // everything but ideographs here is also what bounds the cache.
  if (!c.hanLatin || !c.nfd || !IsCJKIdeograph(ideograph)) return "";
  std::lock_guard lock(c.mu);
  auto it = c.cache.find(ideograph);
  // An empty reading is cached too, so a character without one is not sent to ICU again.
  if (it == c.cache.end()) it = c.cache.emplace(ideograph, convert(c, ideograph)).first;
  return it->second;
}

std::string LyricPinyin(std::string_view lyric) {
  size_t i = 0;
  while (i < lyric.size()) {
    // NextCodePoint moves i past the character it returns, which is what ends the loop.
    char32_t cp = NextCodePoint(lyric, i);
    // The first ideograph decides: if it has no reading the result is "", and later ones are not
    // tried.
    if (IsCJKIdeograph(cp)) return PinyinOf(cp);
  }
  return "";
}

const std::vector<std::string>& PinyinSyllables() {
  static const std::vector<std::string> syllables = [] {
    // IsPinyinSyllable searches this list by halving, so a new syllable must go in at its sorted
    // place. Words are separated by exactly one space; two in a row would add an empty syllable.
    constexpr std::string_view kTable =
        "a ai an ang ao ba bai ban bang bao bei ben beng bi bian biao bie bin bing bo bu ca cai "
        "can cang cao ce cen ceng cha chai chan chang chao che chen cheng chi chong chou chu chua "
        "chuai chuan chuang chui chun chuo ci cong cou cu cuan cui cun cuo da dai dan dang dao de "
        "dei den deng di dia dian diao die ding diu dong dou du duan dui dun duo e ei en eng er fa "
        "fan fang fei fen feng fo fou fu ga gai gan gang gao ge gei gen geng gong gou gu gua guai "
        "guan guang gui gun guo ha hai han hang hao he hei hen heng hong hou hu hua huai huan "
        "huang hui hun huo ji jia jian jiang jiao jie jin jing jiong jiu ju juan jue jun ka kai "
        "kan kang kao ke kei ken keng kong kou ku kua kuai kuan kuang kui kun kuo la lai lan lang "
        "lao le lei leng li lia lian liang liao lie lin ling liu lo long lou lu luan lun luo lv "
        "lve ma mai man mang mao me mei men meng mi mian miao mie min ming miu mo mou mu na nai "
        "nan nang nao ne nei nen neng ni nian niang niao nie nin ning niu nong nou nu nuan nuo nv "
        "nve o ou pa pai pan pang pao pei pen peng pi pian piao pie pin ping po pou pu qi qia qian "
        "qiang qiao qie qin qing qiong qiu qu quan que qun ran rang rao re ren reng ri rong rou ru "
        "rua ruan rui run ruo sa sai san sang sao se sen seng sha shai shan shang shao she shei "
        "shen sheng shi shou shu shua shuai shuan shuang shui shun shuo si song sou su suan sui "
        "sun suo ta tai tan tang tao te teng ti tian tiao tie ting tong tou tu tuan tui tun tuo wa "
        "wai wan wang wei wen weng wo wu xi xia xian xiang xiao xie xin xing xiong xiu xu xuan xue "
        "xun ya yan yang yao ye yi yin ying yo yong you yu yuan yue yun za zai zan zang zao ze zei "
        "zen zeng zha zhai zhan zhang zhao zhe zhei zhen zheng zhi zhong zhou zhu zhua zhuai zhuan "
        "zhuang zhui zhun zhuo zi zong zou zu zuan zui zun zuo";
    std::vector<std::string> out;
    size_t start = 0;
    while (start < kTable.size()) {
      size_t end = kTable.find(' ', start);
      // The last word has no space after it, so it runs to the end of the table; start then passes
      // the size and the loop stops.
      if (end == std::string_view::npos) end = kTable.size();
      out.emplace_back(kTable.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  return syllables;
}

bool IsPinyinSyllable(std::string_view syllable) {
  // These spellings are accepted here but kept out of the list, which holds only lve and nve.
  if (syllable == "lue" || syllable == "nue") return true;
  const std::vector<std::string>& all = PinyinSyllables();
  return std::binary_search(all.begin(), all.end(), syllable);
}

void PreparePinyin() { converter(); }

}  // namespace tv
