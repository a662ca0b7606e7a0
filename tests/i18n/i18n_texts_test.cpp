// Checks the built-in text tables as data: every language carries exactly its keys, every text is
// usable, and translations keep the placeholders and line breaks that the callers fill in.
#include "core/i18n_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::i18n {
namespace {

// Every key the application looks up, by the area that shows it.
// clang-format off
const std::vector<std::string> kAllKeys = {
    // Shared words
    "cancel", "delete", "add", "close", "login", "register", "register_do", "logout", "email",
    "password", "name", "id", "refresh", "rename", "yes", "reset", "copy", "connect", "settings",
    "log", "account",
    // Tray and closing the window
    "tray_open", "tray_exit", "close_title", "close_body", "dont_ask", "minimize_tray",
    // Updates
    "update_title", "update_btn", "update_available", "check_updates", "up_to_date",
    // Account
    "auth_bad_creds", "auth_not_verified", "auth_taken", "auth_weak", "auth_bad_email",
    "auth_network", "auth_error", "register_sent", "logged_in_as",
    // Address book
    "delete_pc_title", "delete_pc_q", "add_pc_title", "add_pc_tooltip", "book_title", "book_empty",
    "connect_tooltip", "this_is_you",
    // Admission and sessions
    "conn_request_title", "conn_request_body", "reject", "allow", "conn_rejected_by",
    "peer_offline", "session_ended", "enter_valid_id", "no_server_conn", "sending_file",
    "file_received", "peer_id_label", "waiting_answer", "pw_title", "pw_field", "pw_wrong",
    "pw_save", "pw_empty_hint", "peer_stalled",
    // Home screen
    "about_version", "about_desc", "about_tooltip", "copy_log", "clear", "log_copied",
    "srv_connected", "srv_registering", "srv_connecting", "srv_no_conn", "my_id", "session_pw",
    "sharing_with", "viewing", "file", "end",
    // Session screen
    "control_title", "mode_fit", "mode_orig", "mode_auto", "special_keys", "show_keyboard",
    "task_manager", "win_d", "win_e", "win_l", "alt_f4", "quality", "q_auto", "q_high", "q_medium",
    "q_low", "file_manager", "quick_send", "input_log",
    // File manager
    "fm_hint", "fm_select_files", "fm_queue_done", "fm_counting", "fm_error", "fm_copy_title",
    "fm_copy_body", "fm_to_queue", "fm_objects", "fm_copy_dropped", "fm_open_dest", "fm_queue",
    "fm_clear_queue", "fm_waiting_tasks", "fm_objects_to", "fm_ready", "fm_left", "fm_delete_title",
    "fm_delete_body", "fm_select_delete", "fm_delete_error", "fm_select_one", "fm_files_title",
    "fm_this_pc", "fm_remote", "fm_home", "fm_drives", "fm_folders_files", "fm_selected",
    "fm_drive_dbl", "fm_up_dbl", "fm_to_remote", "fm_to_local", "u_kbs", "u_mbs", "u_b", "u_kb",
    "u_mb", "u_gb",
    // Settings screen
    "set_section_session", "set_fps", "set_fps_sub", "set_codec", "set_codec_sub", "set_engine",
    "set_engine_sub", "set_monitor", "set_monitor_sub", "set_view_only", "set_view_only_sub",
    "set_password", "set_password_sub", "engine_native", "engine_webrtc", "set_clipboard",
    "set_clipboard_sub", "set_autoaccept", "set_autoaccept_sub", "set_matrix", "set_matrix_sub",
    "set_remote_cursor", "set_remote_cursor_sub", "set_section_window", "set_autostart",
    "set_autostart_sub", "set_askclose", "set_askclose_sub", "set_totray", "set_totray_sub",
    "set_section_iface", "set_language", "set_section_id", "reset_id", "reset_id_sub",
    "reset_id_confirm", "reset_id_done", "fb_section", "fb_button", "fb_bug", "fb_idea",
    "fb_message", "fb_send", "fb_sent", "fb_failed",
    // Settings screen outside Windows
    "set_autostart_linux", "set_autostart_sub_linux", "set_engine_sub_linux", "engine_native_linux",
};
// clang-format on

// Languages without the feedback dialog's texts show the Russian ones instead.
const std::set<std::string> kFeedbackKeys = {
    "fb_section", "fb_button", "fb_bug", "fb_idea", "fb_message", "fb_send", "fb_sent", "fb_failed",
};

// Every brace group found in a Russian text must be one of these; any other group, or a lone "{"
// or "}", fails KeepsThePlaceholdersOfTheRussianText.
const std::set<std::string> kKnownPlaceholders = {
    "{ver}", "{email}", "{name}", "{id}", "{from}", "{n}", "{dest}", "{list}", "{e}", "{d}", "{f}",
};

// The only keys that must hold a line break, exactly one and neither at the start nor at the end;
// every other text must hold none.
const std::set<std::string> kLineBreakKeys = {"fm_copy_body", "fm_delete_body"};

// One table under test: the table pointer, the code and display name it must carry, and whether
// the fb_ keys must be present (false for pt and zh).
struct LanguageCase {
    const LanguageTexts* texts;
    const char* code;
    const char* name;
    bool hasFeedback;
};

// clang-format off
const LanguageCase kLanguages[] = {
    {&kTextsRu, "ru", "Русский", true},
    {&kTextsEn, "en", "English", true},
    {&kTextsDe, "de", "Deutsch", true},
    {&kTextsIt, "it", "Italiano", true},
    {&kTextsFr, "fr", "Français", true},
    {&kTextsPt, "pt", "Português", false},
    {&kTextsZh, "zh", "中文", false},
};
// clang-format on

void PrintTo(const LanguageCase& language, std::ostream* out) {
    *out << language.code;
}

// Gives each instance the language code as its suffix, e.g.
// AllLanguages/LanguageTableTest.HoldsExactlyItsKeysOnce/de.
std::string PrintLanguage(const testing::TestParamInfo<LanguageCase>& info) {
    return info.param.code;
}

// Flattens a table into a key-to-text map; emplace keeps the first entry of a repeated key, so
// duplicates are reported only by HoldsExactlyItsKeysOnce.
std::map<std::string, std::string> TextsByKey(const LanguageTexts& texts) {
    std::map<std::string, std::string> byKey;
    for (std::size_t i = 0; i < texts.count; ++i) {
        byKey.emplace(texts.entries[i].key, texts.entries[i].text);
    }
    return byKey;
}

// Every brace group in the text, well-formed or not, so that a broken "{n" or "{ id}" shows up as
// an unknown placeholder instead of vanishing.
std::set<std::string> Placeholders(std::string_view text) {
    // The result is a set, so order and repeats do not matter: "{n} {n}" and "{n}" compare equal.
    // Example: "{n} об. → {dest}" yields {"{n}", "{dest}"}, while "{{id}" yields "{" and "{id}".
    std::set<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A closing brace met outside any group is recorded as a stray "}".
        if (text[i] == '}') {
            found.emplace("}");
            continue;
        }
        if (text[i] != '{') {
            continue;
        }
        const std::size_t close = text.find_first_of("{}", i + 1);
        // No closing brace ahead, or another "{" comes first: the stray "{" is recorded and
        // scanning resumes at the next character, so in "{{id}" the second brace still opens
        // "{id}".
        if (close == std::string_view::npos || text[close] == '{') {
            found.emplace("{");
            continue;
        }
        found.emplace(text.substr(i, close - i + 1));
        // Jumps to the closing brace so the loop's increment moves past it and it is not also
        // recorded as a stray "}".
        i = close;
    }
    return found;
}

// Checks only the structure of UTF-8: each lead byte fixes a sequence length of 1 to 4 and each
// following byte must be 10xxxxxx. Example: "é" is C3 A9; 0xC3 & 0xE0 is 0xC0 and 0xC3 ≥ 0xC2, so
// the length is 2, and 0xA9 & 0xC0 is 0x80.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (lead < 0x80) {
            length = 1;
        } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
        } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
            length = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails instead of reading past it.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

class LanguageTableTest : public testing::TestWithParam<LanguageCase> {
protected:
    const LanguageTexts& texts() const { return *GetParam().texts; }
};

// The code and name stored inside the table must match the row that points to it.
TEST_P(LanguageTableTest, IsNamedByItsOwnCodeAndName) {
    EXPECT_STREQ(texts().code, GetParam().code);
    EXPECT_STREQ(texts().name, GetParam().name);
}

TEST_P(LanguageTableTest, HoldsExactlyItsKeysOnce) {
    std::vector<std::string> expected;
    for (const auto& key : kAllKeys) {
        // Pt and zh expect the full key list minus the fb_ keys; the other languages expect all of
        // it.
        if (GetParam().hasFeedback || !kFeedbackKeys.contains(key)) {
            expected.push_back(key);
        }
    }
    std::vector<std::string> actual;
    for (std::size_t i = 0; i < texts().count; ++i) {
        // A null key would be undefined when building a std::string, so the check stops here
        // instead.
        ASSERT_NE(texts().entries[i].key, nullptr) << "entry " << i;
        actual.emplace_back(texts().entries[i].key);
    }
    // Both lists are sorted so that duplicates sit next to each other and set_difference can run
    // on them.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());

    // Each extra copy is reported once: with three copies of a key, adjacent_find matches at the
    // first and the second copy, giving two failures.
    for (auto it = std::adjacent_find(actual.begin(), actual.end()); it != actual.end();
         it = std::adjacent_find(it + 1, actual.end())) {
        ADD_FAILURE() << "duplicate key " << *it;
    }

    std::vector<std::string> missing;
    // set_difference counts copies, so a duplicated expected key is also listed once among the
    // unexpected keys below.
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::back_inserter(missing));
    for (const auto& key : missing) {
        ADD_FAILURE() << "missing key " << key;
    }
    std::vector<std::string> extra;
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    for (const auto& key : extra) {
        ADD_FAILURE() << "unexpected key " << key;
    }
}

TEST_P(LanguageTableTest, EveryTextIsNonEmptyUtf8) {
    for (std::size_t i = 0; i < texts().count; ++i) {
        const TextEntry& entry = texts().entries[i];
        // A null text is asserted first, because building a string_view from it would be
        // undefined.
        ASSERT_NE(entry.text, nullptr) << entry.key;
        const std::string_view text = entry.text;
        EXPECT_FALSE(text.empty()) << entry.key;
        EXPECT_TRUE(IsValidUtf8(text)) << entry.key;
    }
}

TEST_P(LanguageTableTest, KeepsThePlaceholdersOfTheRussianText) {
    // Every table, Russian included, is checked against Russian by key; for Russian itself this
    // reduces to checking its groups against kKnownPlaceholders.
    const auto russian = TextsByKey(kTextsRu);
    for (const auto& [key, text] : TextsByKey(texts())) {
        const auto source = russian.find(key);
        // A key missing from the Russian table has no source to compare with and stops the check.
        ASSERT_NE(source, russian.end()) << key;
        const auto expected = Placeholders(source->second);
        for (const auto& placeholder : expected) {
            EXPECT_TRUE(kKnownPlaceholders.contains(placeholder))
                << key << ": unknown placeholder " << placeholder << " in the Russian text";
        }
        // The translated text must contain the same set of brace groups, so a dropped, renamed or
        // broken placeholder fails.
        EXPECT_EQ(Placeholders(text), expected) << key << ": " << text;
    }
}

TEST_P(LanguageTableTest, OnlyTheTwoBodiesBreakTheLine) {
    for (const auto& [key, text] : TextsByKey(texts())) {
        const auto breaks = std::count(text.begin(), text.end(), '\n');
        // The two body keys must hold exactly one '\n' and every other text none; '\r' is not
        // allowed anywhere.
        EXPECT_EQ(breaks, kLineBreakKeys.contains(key) ? 1 : 0) << key << ": " << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << key;
        if (kLineBreakKeys.contains(key)) {
            EXPECT_NE(text.front(), '\n') << key;
            EXPECT_NE(text.back(), '\n') << key;
        }
    }
}

TEST_P(LanguageTableTest, LineAppendixesKeepTheirSeparator) {
    // These are appended to another text on the same line, so their leading blanks matter.
    const auto byKey = TextsByKey(texts());
    EXPECT_TRUE(byKey.at("fm_ready").starts_with(" • ")) << byKey.at("fm_ready");
    // The remaining size follows it directly.
    EXPECT_TRUE(byKey.at("fm_left").starts_with(" • ") && byKey.at("fm_left").ends_with(' ')) << byKey.at("fm_left");
    // The selection count uses two blanks on each side of the bullet, unlike the single blanks of
    // fm_ready and fm_left.
    EXPECT_TRUE(byKey.at("fm_selected").starts_with("  •  ")) << byKey.at("fm_selected");
}

// Runs every LanguageTableTest once per row of kLanguages.
INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageTableTest, testing::ValuesIn(kLanguages),
                         PrintLanguage);

TEST(I18nTexts, ReferenceKeyListIsComplete) {
    // Guards the list above: a key dropped from it would silently pass every table.
    EXPECT_EQ(kAllKeys.size(), 191u);
    // No key may appear twice in the reference list.
    EXPECT_EQ(std::set<std::string>(kAllKeys.begin(), kAllKeys.end()).size(), kAllKeys.size());
    // Every fb_ key must also be in kAllKeys, otherwise the filter for languages without feedback
    // would drop nothing for it.
    for (const auto& key : kFeedbackKeys) {
        EXPECT_NE(std::find(kAllKeys.begin(), kAllKeys.end(), key), kAllKeys.end()) << key;
    }
}

// Pins the exact Russian and English texts of keys whose placeholders, separators or brand name
// the callers depend on.
TEST(I18nTexts, RussianAndEnglishUseTheFixedWordings) {
    struct Row {
        const char* key;
        const char* ru;
        const char* en;
    };
    const Row rows[] = {
        {"tray_open", "Открыть Corvane", "Open Corvane"},
        {"close_title", "Закрыть Corvane?", "Close Corvane?"},
        {"update_available", "Доступна версия {ver}", "Version {ver} available"},
        {"logged_in_as", "Вы вошли: {email}", "Signed in: {email}"},
        {"delete_pc_q", "Удалить «{name}» ({id}) из записной книжки?",
         "Remove “{name}” ({id}) from the address book?"},
        {"conn_request_body", "Пользователь {from} хочет видеть ваш экран. Разрешить?",
         "User {from} wants to see your screen. Allow?"},
        {"conn_rejected_by", "Подключение отклонено пользователем {id}",
         "Connection rejected by user {id}"},
        {"peer_offline", "Партнёр {id} не в сети", "Peer {id} is offline"},
        {"session_ended", "Сессия с {id} завершена", "Session with {id} ended"},
        {"file_received", "Файл получен: {name}", "File received: {name}"},
        {"peer_stalled", "Партнёр {id} не отвечает — сессия закрыта",
         "Peer {id} not responding — session closed"},
        {"about_version", "Версия {ver}", "Version {ver}"},
        {"sharing_with", "Вы делитесь экраном с {id}", "You are sharing your screen with {id}"},
        {"viewing", "Просмотр экрана {id}", "Viewing {id}'s screen"},
        {"control_title", "Управление {id}", "Control {id}"},
        {"fm_error", "Ошибка: {e}", "Error: {e}"},
        {"fm_copy_body", "Объектов: {n}\nКуда: {dest}", "Items: {n}\nTo: {dest}"},
        {"fm_objects", "{n} объектов", "{n} items"},
        {"fm_objects_to", "{n} об. → {dest}", "{n} items → {dest}"},
        {"fm_delete_body", "Удалить объектов: {n}\n{list}", "Delete items: {n}\n{list}"},
        {"fm_delete_error", "Ошибка удаления: {e}", "Delete error: {e}"},
        {"fm_files_title", "Файлы — {id}", "Files — {id}"},
        {"fm_remote", "Удалённый ({id})", "Remote ({id})"},
        {"fm_folders_files", "Папок: {d}, файлов: {f}", "Folders: {d}, files: {f}"},
        {"fm_selected", "  •  выбрано: {n}", "  •  selected: {n}"},
        {"fm_drive_dbl", "{d}", "{d}"},
        {"fm_ready", " • готово", " • done"},
        {"fm_left", " • ост. ", " • left "},
        {"id", "ID", "ID"},
    };
    const auto russian = TextsByKey(kTextsRu);
    const auto english = TextsByKey(kTextsEn);
    // at() fails the test by throwing if either table lacks a listed key.
    for (const Row& row : rows) {
        EXPECT_EQ(russian.at(row.key), row.ru) << row.key;
        EXPECT_EQ(english.at(row.key), row.en) << row.key;
    }
}

}  // namespace
}  // namespace corvane::i18n
