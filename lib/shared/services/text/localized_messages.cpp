/*
 * Holds the built-in texts of a fixed set of languages and turns message templates into finished
 * text. LocalizedMessages::text maps a locale tag to a table code, looks the key up, falls back to
 * English and then to the key itself, and fills placeholders through formatLocalizedMessage.
 * selectLocalizedPlurals is a separate step for templates with plural blocks; it belongs before
 * the placeholder step, because values filled in earlier could bring braces into a block. The
 * lookups share one hash, built from kRows on first use and not changed afterwards.
 */
#include "shared/services/text/localized_messages.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace {

// Sizes kCodes and the texts of each row. A further language needs this number raised, its code
// added to kCodes and a text at the same position in each row. LanguageService reads "<code>.json"
// for each code, so it needs that file too, or initialize raises an error. languageOfTag cuts a
// tag at its first dash, so a code that contains a dash needs a branch of its own there, as the
// two Chinese ones have.
constexpr int kLanguageCount = 12;

// Column order of the table below.
constexpr std::array<const char *, kLanguageCount> kCodes = {"en", "ja", "zh-Hans", "zh-Hant", "de", "fr",
                                                            "ko", "tr", "it",      "sv",      "ru", "es"};

// One message in each language: texts[i] belongs to kCodes[i]. In "core.calendar.floating.today",
// for example, index 4 holds u"Heute" and kCodes[4] is "de". Swapping two texts in a row compiles
// and shows the wrong language.
struct Row {
    // Plain ASCII, since it is read with fromLatin1. A key must occur once: a second row with it
    // would replace the texts of the first in tables() and appear twice in keys().
    const char *key;
    // Too many texts do not compile, but too few do, and the row then ends in null pointers. Those
    // turn into empty strings, which text() counts as found, so English would not step in.
    // Placeholders such as {count} must be spelled alike in each translation, because they are
    // matched by exact name.
    std::array<const char16_t *, kLanguageCount> texts;
};

// clang-format off
const Row kRows[] = {
    {"core.account.deletion.busy", {
        u"Another account operation is in progress. Try again in a moment.",
        u"別のアカウント操作を実行中です。しばらくしてからもう一度お試しください。",
        u"另一项账户操作正在进行中。请稍后再试。",
        u"另一項帳號操作正在進行中。請稍後再試。",
        u"Ein anderer Kontovorgang läuft gerade. Versuche es gleich noch einmal.",
        u"Une autre opération sur le compte est en cours. Réessayez dans un instant.",
        u"다른 계정 작업이 진행 중입니다. 잠시 후 다시 시도하세요.",
        u"Başka bir hesap işlemi sürüyor. Birazdan tekrar deneyin.",
        u"È in corso un'altra operazione sull'account. Riprova tra un momento.",
        u"En annan kontoåtgärd pågår. Försök igen om en stund.",
        u"Выполняется другая операция с аккаунтом. Повторите попытку через минуту.",
        u"Hay otra operación de la cuenta en curso. Vuelve a intentarlo en un momento."}},
    {"core.account.deletion.cleanup.failed", {
        u"Some of this account's data could not be removed from this device yet. It will be removed automatically next time you open the app.",
        u"このアカウントの一部のデータをまだこのデバイスから削除できませんでした。次回アプリを開いたときに自動的に削除されます。",
        u"此账户的部分数据暂时无法从本设备中移除。下次打开应用时将自动移除。",
        u"此帳號的部分資料暫時無法從這部裝置中移除。下次開啟應用程式時將自動移除。",
        u"Einige Daten dieses Kontos konnten noch nicht von diesem Gerät entfernt werden. Sie werden beim nächsten Öffnen der App automatisch entfernt.",
        u"Certaines données de ce compte n'ont pas encore pu être supprimées de cet appareil. Elles le seront automatiquement à la prochaine ouverture de l'app.",
        u"이 계정의 일부 데이터를 아직 이 기기에서 삭제하지 못했습니다. 다음에 앱을 열 때 자동으로 삭제됩니다.",
        u"Bu hesabın bazı verileri henüz bu cihazdan kaldırılamadı. Uygulamayı bir sonraki açışınızda otomatik olarak kaldırılacak.",
        u"Alcuni dati di questo account non sono ancora stati rimossi da questo dispositivo. Verranno rimossi automaticamente alla prossima apertura dell'app.",
        u"Vissa data för det här kontot kunde inte tas bort från enheten än. De tas bort automatiskt nästa gång du öppnar appen.",
        u"Некоторые данные этого аккаунта пока не удалось удалить с этого устройства. Они будут удалены автоматически при следующем запуске приложения.",
        u"Algunos datos de esta cuenta aún no se han podido eliminar de este dispositivo. Se eliminarán automáticamente la próxima vez que abras la app."}},
    {"core.account.deletion.processing", {
        u"This account's deletion is being completed. You can't sign in or cancel the deletion right now. Try again later.",
        u"このアカウントの削除処理を完了しています。現在はサインインも削除の取り消しもできません。後でもう一度お試しください。",
        u"此账户正在完成删除。目前无法登录或取消删除。请稍后再试。",
        u"此帳號正在完成刪除。目前無法登入或取消刪除。請稍後再試。",
        u"Die Löschung dieses Kontos wird gerade abgeschlossen. Du kannst dich derzeit weder anmelden noch die Löschung abbrechen. Versuche es später erneut.",
        u"La suppression de ce compte est en cours de finalisation. Vous ne pouvez ni vous connecter ni annuler la suppression pour le moment. Réessayez plus tard.",
        u"이 계정의 삭제를 마무리하는 중입니다. 지금은 로그인하거나 삭제를 취소할 수 없습니다. 나중에 다시 시도하세요.",
        u"Bu hesabın silinmesi tamamlanıyor. Şu anda oturum açamaz veya silme işlemini iptal edemezsiniz. Daha sonra tekrar deneyin.",
        u"L'eliminazione di questo account è in fase di completamento. Al momento non puoi accedere né annullare l'eliminazione. Riprova più tardi.",
        u"Borttagningen av kontot håller på att slutföras. Du kan inte logga in eller avbryta borttagningen just nu. Försök igen senare.",
        u"Удаление этого аккаунта завершается. Сейчас нельзя войти или отменить удаление. Повторите попытку позже.",
        u"Se está completando la eliminación de esta cuenta. Ahora no puedes iniciar sesión ni cancelar la eliminación. Inténtalo más tarde."}},
    {"core.account.deletion.unconfirmed", {
        u"The deletion request could not be confirmed. Nothing has changed on this device. Check your connection and try again.",
        u"削除リクエストを確認できませんでした。このデバイスでは何も変更されていません。接続を確認してもう一度お試しください。",
        u"无法确认删除请求。本设备上没有任何更改。请检查网络连接后重试。",
        u"無法確認刪除要求。這部裝置上沒有任何變更。請檢查網路連線後再試一次。",
        u"Die Löschanfrage konnte nicht bestätigt werden. Auf diesem Gerät wurde nichts geändert. Prüfe deine Verbindung und versuche es erneut.",
        u"La demande de suppression n'a pas pu être confirmée. Rien n'a été modifié sur cet appareil. Vérifiez votre connexion et réessayez.",
        u"삭제 요청을 확인할 수 없습니다. 이 기기에서는 아무것도 변경되지 않았습니다. 연결을 확인한 후 다시 시도하세요.",
        u"Silme isteği onaylanamadı. Bu cihazda hiçbir şey değişmedi. Bağlantınızı kontrol edip tekrar deneyin.",
        u"Non è stato possibile confermare la richiesta di eliminazione. Su questo dispositivo non è cambiato nulla. Controlla la connessione e riprova.",
        u"Borttagningsbegäran kunde inte bekräftas. Ingenting har ändrats på den här enheten. Kontrollera anslutningen och försök igen.",
        u"Не удалось подтвердить запрос на удаление. На этом устройстве ничего не изменилось. Проверьте подключение и повторите попытку.",
        u"No se pudo confirmar la solicitud de eliminación. No ha cambiado nada en este dispositivo. Comprueba la conexión y vuelve a intentarlo."}},
    {"core.ai.busy", {
        u"System busy. Please try again later.",
        u"システムが混み合っています。後でもう一度お試しください。",
        u"系统繁忙，请稍后再试。",
        u"系統忙碌中，請稍後再試。",
        u"Das System ist ausgelastet. Bitte versuche es später erneut.",
        u"Système occupé. Veuillez réessayer plus tard.",
        u"시스템이 바쁩니다. 나중에 다시 시도해 주세요.",
        u"Sistem meşgul. Lütfen daha sonra tekrar deneyin.",
        u"Sistema occupato. Riprova più tardi.",
        u"Systemet är upptaget. Försök igen senare.",
        u"Система занята. Повторите попытку позже.",
        u"El sistema está ocupado. Inténtalo de nuevo más tarde."}},
    {"core.ai.notice.analysis_limit", {
        u"Analysis supports up to 100 events. Narrow the date range.",
        u"分析できる予定は最大100件です。期間を絞り込んでください。",
        u"分析最多支持 100 个日程。请缩小日期范围。",
        u"分析最多支援 100 個行程。請縮小日期範圍。",
        u"Die Analyse unterstützt bis zu 100 Termine. Schränke den Zeitraum ein.",
        u"L'analyse prend en charge jusqu'à 100 événements. Réduisez la période.",
        u"분석은 최대 100개의 일정까지 지원합니다. 날짜 범위를 좁혀 주세요.",
        u"Analiz en fazla 100 etkinliği destekler. Tarih aralığını daraltın.",
        u"L'analisi supporta fino a 100 eventi. Restringi l'intervallo di date.",
        u"Analysen hanterar upp till 100 händelser. Begränsa datumintervallet.",
        u"Анализ поддерживает не более 100 событий. Сузьте диапазон дат.",
        u"El análisis admite hasta 100 eventos. Acota el intervalo de fechas."}},
    {"core.ai.notice.change_limit", {
        u"At most 5 events can be changed at once.",
        u"一度に変更できる予定は最大5件です。",
        u"一次最多只能更改 5 个日程。",
        u"一次最多只能變更 5 個行程。",
        u"Es können höchstens 5 Termine auf einmal geändert werden.",
        u"Vous pouvez modifier au maximum 5 événements à la fois.",
        u"한 번에 최대 5개의 일정만 변경할 수 있습니다.",
        u"Aynı anda en fazla 5 etkinlik değiştirilebilir.",
        u"Puoi modificare al massimo 5 eventi alla volta.",
        u"Högst 5 händelser kan ändras åt gången.",
        u"За один раз можно изменить не более 5 событий.",
        u"Se pueden cambiar como máximo 5 eventos a la vez."}},
    {"core.ai.notice.change_limit_search", {
        u"At most 5 events can be changed at once. Narrow the date range or conditions.",
        u"一度に変更できる予定は最大5件です。期間や条件を絞り込んでください。",
        u"一次最多只能更改 5 个日程。请缩小日期范围或条件。",
        u"一次最多只能變更 5 個行程。請縮小日期範圍或條件。",
        u"Es können höchstens 5 Termine auf einmal geändert werden. Schränke den Zeitraum oder die Bedingungen ein.",
        u"Vous pouvez modifier au maximum 5 événements à la fois. Réduisez la période ou les critères.",
        u"한 번에 최대 5개의 일정만 변경할 수 있습니다. 날짜 범위나 조건을 좁혀 주세요.",
        u"Aynı anda en fazla 5 etkinlik değiştirilebilir. Tarih aralığını veya koşulları daraltın.",
        u"Puoi modificare al massimo 5 eventi alla volta. Restringi l'intervallo di date o le condizioni.",
        u"Högst 5 händelser kan ändras åt gången. Begränsa datumintervallet eller villkoren.",
        u"За один раз можно изменить не более 5 событий. Сузьте диапазон дат или условия.",
        u"Se pueden cambiar como máximo 5 eventos a la vez. Acota el intervalo de fechas o las condiciones."}},
    {"core.ai.notice.feature_unavailable", {
        u"The requested feature is unavailable.",
        u"要求された機能は利用できません。",
        u"所请求的功能不可用。",
        u"所要求的功能無法使用。",
        u"Die angeforderte Funktion ist nicht verfügbar.",
        u"La fonctionnalité demandée n'est pas disponible.",
        u"요청한 기능을 사용할 수 없습니다.",
        u"İstenen özellik kullanılamıyor.",
        u"La funzione richiesta non è disponibile.",
        u"Den begärda funktionen är inte tillgänglig.",
        u"Запрошенная функция недоступна.",
        u"La función solicitada no está disponible."}},
    {"core.ai.notice.no_matches", {
        u"No matching events.",
        u"一致する予定はありません。",
        u"没有匹配的日程。",
        u"沒有符合的行程。",
        u"Keine passenden Termine.",
        u"Aucun événement correspondant.",
        u"일치하는 일정이 없습니다.",
        u"Eşleşen etkinlik yok.",
        u"Nessun evento corrispondente.",
        u"Inga matchande händelser.",
        u"Подходящих событий нет.",
        u"No hay eventos que coincidan."}},
    {"core.ai.notice.workspace_loading", {
        u"The calendar workspace is still loading. Try again shortly.",
        u"カレンダーのデータを読み込んでいます。少し待ってからもう一度お試しください。",
        u"日历数据仍在加载中。请稍后再试。",
        u"行事曆資料仍在載入中。請稍後再試。",
        u"Der Kalender wird noch geladen. Versuche es gleich noch einmal.",
        u"Le calendrier est encore en cours de chargement. Réessayez dans un instant.",
        u"캘린더 데이터를 아직 불러오는 중입니다. 잠시 후 다시 시도하세요.",
        u"Takvim çalışma alanı hâlâ yükleniyor. Kısa süre sonra tekrar deneyin.",
        u"Il calendario è ancora in caricamento. Riprova tra poco.",
        u"Kalendern läses fortfarande in. Försök igen strax.",
        u"Календарь ещё загружается. Повторите попытку чуть позже.",
        u"El calendario todavía se está cargando. Vuelve a intentarlo en breve."}},
    {"core.api.account_changed", {
        u"Your account has changed. Please try again.",
        u"アカウントが変更されました。もう一度お試しください。",
        u"您的账户已变更。请重试。",
        u"您的帳號已變更。請再試一次。",
        u"Dein Konto hat sich geändert. Bitte versuche es erneut.",
        u"Votre compte a changé. Veuillez réessayer.",
        u"계정이 변경되었습니다. 다시 시도해 주세요.",
        u"Hesabınız değişti. Lütfen tekrar deneyin.",
        u"Il tuo account è cambiato. Riprova.",
        u"Ditt konto har ändrats. Försök igen.",
        u"Ваш аккаунт изменился. Повторите попытку.",
        u"Tu cuenta ha cambiado. Inténtalo de nuevo."}},
    {"core.api.email_sign_in_required", {
        u"Please link your email and sign in to use this feature.",
        u"この機能を使うには、メールアドレスを連携してサインインしてください。",
        u"请绑定邮箱并登录后使用此功能。",
        u"請綁定電子郵件並登入後使用此功能。",
        u"Bitte verknüpfe deine E-Mail-Adresse und melde dich an, um diese Funktion zu nutzen.",
        u"Associez votre adresse e-mail et connectez-vous pour utiliser cette fonctionnalité.",
        u"이 기능을 사용하려면 이메일을 연결하고 로그인하세요.",
        u"Bu özelliği kullanmak için e-postanızı bağlayıp oturum açın.",
        u"Collega la tua email e accedi per usare questa funzione.",
        u"Länka din e-postadress och logga in för att använda den här funktionen.",
        u"Чтобы пользоваться этой функцией, привяжите электронную почту и войдите.",
        u"Vincula tu correo electrónico e inicia sesión para usar esta función."}},
    {"core.api.local_session_unavailable", {
        u"Unable to access the sign-in information on this device. Please try again later.",
        u"このデバイスのサインイン情報にアクセスできません。後でもう一度お試しください。",
        u"无法访问本设备上的登录信息。请稍后再试。",
        u"無法存取這部裝置上的登入資訊。請稍後再試。",
        u"Auf die Anmeldedaten auf diesem Gerät kann nicht zugegriffen werden. Bitte versuche es später erneut.",
        u"Impossible d'accéder aux informations de connexion sur cet appareil. Veuillez réessayer plus tard.",
        u"이 기기의 로그인 정보에 접근할 수 없습니다. 나중에 다시 시도해 주세요.",
        u"Bu cihazdaki oturum açma bilgilerine erişilemiyor. Lütfen daha sonra tekrar deneyin.",
        u"Impossibile accedere alle informazioni di accesso su questo dispositivo. Riprova più tardi.",
        u"Det går inte att komma åt inloggningsuppgifterna på den här enheten. Försök igen senare.",
        u"Не удаётся получить доступ к данным входа на этом устройстве. Повторите попытку позже.",
        u"No se puede acceder a la información de inicio de sesión de este dispositivo. Inténtalo más tarde."}},
    {"core.app.display_name", {
        u"MCalendar", u"ミルボカレ", u"米沃日历", u"米沃日曆", u"MCalendar", u"MCalendar",
        u"MCalendar", u"MCalendar", u"MCalendar", u"MCalendar", u"MCalendar", u"MCalendar"}},
    {"core.app.full_name", {
        u"Mirvo Calendar", u"ミルボカレンダー", u"米沃日历", u"米沃日曆", u"Mirvo Calendar", u"Mirvo Calendar",
        u"Mirvo Calendar", u"Mirvo Calendar", u"Mirvo Calendar", u"Mirvo Calendar", u"Mirvo Calendar", u"Mirvo Calendar"}},
    {"core.bootstrap.load_failed", {
        u"Could not read local data. Existing data has been preserved. Please try again.",
        u"ローカルデータを読み込めませんでした。既存のデータは保持されています。もう一度お試しください。",
        u"无法读取本地数据。现有数据已保留。请重试。",
        u"無法讀取本機資料。現有資料已保留。請再試一次。",
        u"Lokale Daten konnten nicht gelesen werden. Die vorhandenen Daten bleiben erhalten. Bitte versuche es erneut.",
        u"Impossible de lire les données locales. Les données existantes ont été conservées. Veuillez réessayer.",
        u"로컬 데이터를 읽을 수 없습니다. 기존 데이터는 보존되었습니다. 다시 시도해 주세요.",
        u"Yerel veriler okunamadı. Mevcut veriler korundu. Lütfen tekrar deneyin.",
        u"Impossibile leggere i dati locali. I dati esistenti sono stati conservati. Riprova.",
        u"Det gick inte att läsa lokala data. Befintliga data har bevarats. Försök igen.",
        u"Не удалось прочитать локальные данные. Существующие данные сохранены. Повторите попытку.",
        u"No se pudieron leer los datos locales. Los datos existentes se han conservado. Inténtalo de nuevo."}},
    {"core.bootstrap.retry", {
        u"Retry", u"再試行", u"重试", u"重試", u"Erneut versuchen", u"Réessayer",
        u"다시 시도", u"Tekrar dene", u"Riprova", u"Försök igen", u"Повторить", u"Reintentar"}},
    {"core.calendar.agenda.hide", {
        u"Hide event list", u"予定リストを隠す", u"隐藏日程列表", u"隱藏行程列表", u"Terminliste ausblenden",
        u"Masquer la liste des événements", u"일정 목록 숨기기", u"Etkinlik listesini gizle", u"Nascondi elenco eventi",
        u"Dölj händelselistan", u"Скрыть список событий", u"Ocultar lista de eventos"}},
    {"core.calendar.agenda.show", {
        u"Show event list", u"予定リストを表示", u"显示日程列表", u"顯示行程列表", u"Terminliste einblenden",
        u"Afficher la liste des événements", u"일정 목록 보기", u"Etkinlik listesini göster", u"Mostra elenco eventi",
        u"Visa händelselistan", u"Показать список событий", u"Mostrar lista de eventos"}},
    {"core.calendar.floating.days_apart", {
        u"{count} days apart", u"{count}日差", u"相隔 {count} 天", u"相隔 {count} 天", u"{count} Tage Abstand",
        u"{count} jours d'écart", u"{count}일 차이", u"{count} gün arayla", u"{count} giorni di distanza",
        u"{count} dagars skillnad", u"Разница: {count} дн.", u"{count} días de diferencia"}},
    {"core.calendar.floating.days_left", {
        u"{count} days left", u"あと{count}日", u"还剩 {count} 天", u"還剩 {count} 天", u"Noch {count} Tage",
        u"Encore {count} jours", u"{count}일 남음", u"{count} gün kaldı", u"Mancano {count} giorni",
        u"{count} dagar kvar", u"Осталось дней: {count}", u"Faltan {count} días"}},
    {"core.calendar.floating.days_passed", {
        u"{count} days passed", u"{count}日経過", u"已过 {count} 天", u"已過 {count} 天", u"Vor {count} Tagen",
        u"Il y a {count} jours", u"{count}일 지남", u"{count} gün geçti", u"{count} giorni fa",
        u"{count} dagar sedan", u"Прошло дней: {count}", u"Hace {count} días"}},
    {"core.calendar.floating.no_events", {
        u"No events", u"予定なし", u"无日程", u"無行程", u"Keine Termine", u"Aucun événement",
        u"일정 없음", u"Etkinlik yok", u"Nessun evento", u"Inga händelser", u"Нет событий", u"Sin eventos"}},
    {"core.calendar.floating.remove", {
        u"Remove floating date", u"フローティング日付を削除", u"移除浮动日期", u"移除浮動日期",
        u"Schwebendes Datum entfernen", u"Retirer la date flottante", u"플로팅 날짜 제거", u"Kayan tarihi kaldır",
        u"Rimuovi data fluttuante", u"Ta bort flytande datum", u"Убрать плавающую дату", u"Quitar fecha flotante"}},
    {"core.calendar.floating.today", {
        u"Today", u"今日", u"今天", u"今天", u"Heute", u"Aujourd'hui",
        u"오늘", u"Bugün", u"Oggi", u"Idag", u"Сегодня", u"Hoy"}},
    {"core.calendar.lunar.label", {
        u"Lunar {date}", u"旧暦 {date}", u"农历 {date}", u"農曆 {date}", u"Mondkalender {date}", u"Lunaire {date}",
        u"음력 {date}", u"Ay takvimi {date}", u"Lunare {date}", u"Månkalender {date}", u"Лунная дата: {date}",
        u"Lunar {date}"}},
    {"core.calendar.toggle_completion", {
        u"Toggle completion", u"完了を切り替え", u"切换完成状态", u"切換完成狀態", u"Erledigt umschalten",
        u"Basculer l'état terminé", u"완료 상태 전환", u"Tamamlanma durumunu değiştir",
        u"Attiva/disattiva completamento", u"Växla slutförd", u"Переключить выполнение", u"Alternar completado"}},
    {"core.date_picker.back_to_today", {
        u"Go to Today", u"今日に戻る", u"回到今天", u"回到今天", u"Zu heute", u"Aller à aujourd'hui",
        u"오늘로 이동", u"Bugüne git", u"Vai a oggi", u"Gå till idag", u"К сегодняшнему дню", u"Ir a hoy"}},
    {"core.date_picker.enter_date", {
        u"Enter date", u"日付を入力", u"输入日期", u"輸入日期", u"Datum eingeben", u"Saisir une date",
        u"날짜 입력", u"Tarih girin", u"Inserisci data", u"Ange datum", u"Введите дату", u"Introducir fecha"}},
    {"core.date_picker.help", {
        u"Select date", u"日付を選択", u"选择日期", u"選取日期", u"Datum auswählen", u"Sélectionner une date",
        u"날짜 선택", u"Tarih seçin", u"Seleziona data", u"Välj datum", u"Выберите дату", u"Seleccionar fecha"}},
    {"core.date_picker.invalid_format", {
        u"Invalid format.", u"形式が無効です。", u"格式无效。", u"格式無效。", u"Ungültiges Format.",
        u"Format non valide.", u"형식이 잘못되었습니다.", u"Geçersiz biçim.", u"Formato non valido.",
        u"Ogiltigt format.", u"Неверный формат.", u"Formato no válido."}},
    {"core.date_picker.next_month", {
        u"Next month", u"翌月", u"下个月", u"下個月", u"Nächster Monat", u"Mois suivant",
        u"다음 달", u"Sonraki ay", u"Mese successivo", u"Nästa månad", u"Следующий месяц", u"Mes siguiente"}},
    {"core.date_picker.out_of_range", {
        u"Out of range.", u"範囲外です。", u"超出范围。", u"超出範圍。", u"Außerhalb des Zeitraums.",
        u"Hors de la plage.", u"범위를 벗어났습니다.", u"Aralık dışında.", u"Fuori intervallo.",
        u"Utanför intervallet.", u"Вне допустимого диапазона.", u"Fuera de rango."}},
    {"core.date_picker.previous_month", {
        u"Previous month", u"前月", u"上个月", u"上個月", u"Vorheriger Monat", u"Mois précédent",
        u"이전 달", u"Önceki ay", u"Mese precedente", u"Föregående månad", u"Предыдущий месяц", u"Mes anterior"}},
    {"core.date_picker.select_year", {
        u"Select year", u"年を選択", u"选择年份", u"選取年份", u"Jahr auswählen", u"Sélectionner l'année",
        u"연도 선택", u"Yıl seçin", u"Seleziona anno", u"Välj år", u"Выберите год", u"Seleccionar año"}},
    {"core.date_picker.switch_to_calendar", {
        u"Switch to calendar", u"カレンダーに切り替え", u"切换到日历", u"切換到日曆", u"Zum Kalender wechseln",
        u"Passer au calendrier", u"달력으로 전환", u"Takvime geç", u"Passa al calendario", u"Byt till kalender",
        u"Переключиться на календарь", u"Cambiar a calendario"}},
    {"core.date_picker.switch_to_input", {
        u"Switch to input", u"入力に切り替え", u"切换到输入", u"切換到輸入", u"Zur Eingabe wechseln",
        u"Passer à la saisie", u"입력으로 전환", u"Girişe geç", u"Passa all'inserimento", u"Byt till inmatning",
        u"Переключиться на ввод", u"Cambiar a introducción"}},
    {"core.event_image.load_failed", {
        u"Unable to load this image. Tap Retry.", u"この画像を読み込めません。「再試行」をタップしてください。",
        u"无法加载此图片。请轻点“重试”。", u"無法載入此圖片。請輕點「重試」。",
        u"Dieses Bild kann nicht geladen werden. Tippe auf „Erneut versuchen“.",
        u"Impossible de charger cette image. Touchez Réessayer.", u"이 이미지를 불러올 수 없습니다. 다시 시도를 탭하세요.",
        u"Bu görsel yüklenemiyor. Yeniden Dene'ye dokunun.", u"Impossibile caricare questa immagine. Tocca Riprova.",
        u"Det går inte att läsa in bilden. Tryck på Försök igen.",
        u"Не удалось загрузить изображение. Нажмите «Повторить».",
        u"No se puede cargar esta imagen. Toca Reintentar."}},
    {"core.language.self_name", {
        u"English", u"日本語", u"简体中文", u"繁體中文", u"Deutsch", u"Français",
        u"한국어", u"Türkçe", u"Italiano", u"Svenska", u"Русский", u"Español"}},
    {"core.language.system", {
        u"System", u"システム", u"跟随系统", u"跟隨系統", u"System", u"Système",
        u"시스템 설정", u"Sistem", u"Sistema", u"System", u"Системный язык", u"Sistema"}},
    {"core.personal_data.merge.base", {
        u"Original (common version)", u"元の内容（共通バージョン）", u"原始内容（共同版本）", u"原始內容（共同版本）",
        u"Original (gemeinsame Version)", u"Original (version commune)", u"원본 (공통 버전)", u"Orijinal (ortak sürüm)",
        u"Originale (versione comune)", u"Original (gemensam version)", u"Исходная (общая версия)",
        u"Original (versión común)"}},
    {"core.personal_data.merge.local", {
        u"Changed (this device)", u"変更（このデバイス）", u"已更改（本设备）", u"已變更（這部裝置）",
        u"Geändert (dieses Gerät)", u"Modifié (cet appareil)", u"변경됨 (이 기기)", u"Değiştirildi (bu cihaz)",
        u"Modificato (questo dispositivo)", u"Ändrad (den här enheten)", u"Изменено (это устройство)",
        u"Modificado (este dispositivo)"}},
    {"core.personal_data.merge.server", {
        u"Changed (email account)", u"変更（メールアカウント）", u"已更改（邮箱账户）", u"已變更（電子郵件帳號）",
        u"Geändert (E-Mail-Konto)", u"Modifié (compte e-mail)", u"변경됨 (이메일 계정)", u"Değiştirildi (e-posta hesabı)",
        u"Modificato (account email)", u"Ändrad (e-postkonto)", u"Изменено (аккаунт эл. почты)",
        u"Modificado (cuenta de correo)"}},
    {"core.settings.calendar_year.both", {
        u"Both", u"両方", u"两者", u"兩者", u"Beides", u"Les deux",
        u"둘 다", u"Her ikisi", u"Entrambi", u"Båda", u"Оба", u"Ambos"}},
    {"core.settings.calendar_year.gregorian", {
        u"Gregorian", u"西暦", u"公历", u"西曆", u"Gregorianisch", u"Grégorien",
        u"서기", u"Miladi", u"Gregoriano", u"Gregoriansk", u"Григорианский", u"Gregoriano"}},
    {"core.settings.calendar_year.japanese_era", {
        u"Japanese era", u"和暦", u"日本年号", u"日本年號", u"Japanische Ära", u"Ère japonaise",
        u"일본 연호", u"Japon dönemi", u"Era giapponese", u"Japansk era", u"Японская эра", u"Era japonesa"}},
    {"core.settings.calendar_year_display", {
        u"Year display", u"年の表示", u"年份显示", u"年份顯示", u"Jahresanzeige", u"Affichage de l'année",
        u"연도 표시", u"Yıl gösterimi", u"Visualizzazione dell'anno", u"Årsvisning", u"Отображение года",
        u"Visualización del año"}},
    {"core.smart_time.reason.adjusted", {
        u"Adjusted to avoid overlapping events", u"予定の重なりを避けるように調整しました",
        u"已调整以避免与其他日程重叠", u"已調整以避免與其他行程重疊",
        u"Angepasst, um Überschneidungen mit Terminen zu vermeiden",
        u"Ajusté pour éviter les chevauchements d'événements", u"일정이 겹치지 않도록 조정됨",
        u"Çakışan etkinliklerden kaçınmak için ayarlandı", u"Regolato per evitare sovrapposizioni con altri eventi",
        u"Justerad för att undvika överlappande händelser", u"Скорректировано, чтобы избежать пересечения событий",
        u"Ajustado para evitar que se solapen eventos"}},
    {"core.smart_time.reason.default", {
        u"Suggested default time", u"おすすめの標準時刻", u"建议的默认时间", u"建議的預設時間",
        u"Vorgeschlagene Standardzeit", u"Heure par défaut suggérée", u"추천 기본 시간", u"Önerilen varsayılan saat",
        u"Orario predefinito suggerito", u"Föreslagen standardtid", u"Предлагаемое время по умолчанию",
        u"Hora predeterminada sugerida"}},
    {"core.smart_time.reason.fallback", {
        u"Using the default time", u"標準の時刻を使用しています", u"使用默认时间", u"使用預設時間",
        u"Standardzeit wird verwendet", u"Heure par défaut utilisée", u"기본 시간 사용", u"Varsayılan saat kullanılıyor",
        u"Viene usato l'orario predefinito", u"Standardtiden används", u"Используется время по умолчанию",
        u"Se usa la hora predeterminada"}},
    {"core.smart_time.reason.history", {
        u"Based on {count} similar past events", u"過去の似た予定{count}件に基づく", u"根据 {count} 个类似的过往日程",
        u"根據 {count} 個類似的過往行程", u"Basierend auf {count} ähnlichen früheren Terminen",
        u"D'après {count} événements passés similaires", u"비슷한 지난 일정 {count}개 기준",
        u"Benzer {count} geçmiş etkinliğe göre", u"In base a {count} eventi passati simili",
        u"Baserat på {count} liknande tidigare händelser", u"На основе похожих прошлых событий: {count}",
        u"Basado en {count} eventos pasados similares"}},
    {"core.sync.calendar_snapshot_history_changed", {
        u"The account or calendar history changed during synchronization.",
        u"同期中にアカウントまたはカレンダーの履歴が変更されました。",
        u"同步期间账户或日历历史记录发生了变化。",
        u"同步期間帳號或行事曆的歷史記錄發生了變化。",
        u"Das Konto oder der Kalenderverlauf hat sich während der Synchronisierung geändert.",
        u"Le compte ou l'historique du calendrier a changé pendant la synchronisation.",
        u"동기화 중에 계정 또는 캘린더 기록이 변경되었습니다.",
        u"Eşitleme sırasında hesap veya takvim geçmişi değişti.",
        u"L'account o la cronologia del calendario sono cambiati durante la sincronizzazione.",
        u"Kontot eller kalenderhistoriken ändrades under synkroniseringen.",
        u"Во время синхронизации изменился аккаунт или история календаря.",
        u"La cuenta o el historial del calendario cambió durante la sincronización."}},
    {"core.sync.calendar_snapshot_invalid", {
        u"The calendar snapshot response is invalid.",
        u"カレンダーのスナップショット応答が無効です。",
        u"日历快照响应无效。",
        u"行事曆快照回應無效。",
        u"Die Antwort mit dem Kalender-Snapshot ist ungültig.",
        u"La réponse d'instantané du calendrier est invalide.",
        u"캘린더 스냅샷 응답이 올바르지 않습니다.",
        u"Takvim anlık görüntü yanıtı geçersiz.",
        u"La risposta con l'istantanea del calendario non è valida.",
        u"Svaret med kalenderögonblicksbilden är ogiltigt.",
        u"Ответ со снимком календаря недействителен.",
        u"La respuesta con la instantánea del calendario no es válida."}},
    {"core.sync.recovered_events", {
        u"Recovered events", u"復元された予定", u"已恢复的日程", u"已復原的行程", u"Wiederhergestellte Termine",
        u"Événements récupérés", u"복구된 일정", u"Kurtarılan etkinlikler", u"Eventi recuperati",
        u"Återställda händelser", u"Восстановленные события", u"Eventos recuperados"}},
    {"core.time_picker.help", {
        u"Enter time", u"時刻を入力", u"输入时间", u"輸入時間", u"Uhrzeit eingeben", u"Saisir une heure",
        u"시간 입력", u"Saati girin", u"Inserisci ora", u"Ange tid", u"Введите время", u"Introducir hora"}},
    {"core.time_picker.hour", {
        u"Hour", u"時", u"小时", u"小時", u"Stunde", u"Heure", u"시", u"Saat", u"Ora", u"Timme", u"Часы", u"Hora"}},
    {"core.time_picker.invalid", {
        u"Enter a valid time", u"有効な時刻を入力してください", u"请输入有效的时间", u"請輸入有效的時間",
        u"Gib eine gültige Uhrzeit ein", u"Saisissez une heure valide", u"올바른 시간을 입력하세요",
        u"Geçerli bir saat girin", u"Inserisci un orario valido", u"Ange en giltig tid", u"Введите допустимое время",
        u"Introduce una hora válida"}},
    {"core.time_picker.minute", {
        u"Minute", u"分", u"分钟", u"分鐘", u"Minute", u"Minute", u"분", u"Dakika", u"Minuti", u"Minut", u"Минуты",
        u"Minuto"}},
    {"core.weather.example.tokyo", {
        u"Tokyo", u"東京", u"东京", u"東京", u"Tokio", u"Tokyo", u"도쿄", u"Tokyo", u"Tokyo", u"Tokyo", u"Токио", u"Tokio"}},
    {"core.weather.example.usa", {
        u"USA", u"アメリカ", u"美国", u"美國", u"USA", u"États-Unis", u"미국", u"ABD", u"USA", u"USA", u"США", u"EE. UU."}},
    {"core.weekday.narrow.fri", {u"F", u"金", u"五", u"五", u"F", u"V", u"금", u"C", u"V", u"F", u"П", u"V"}},
    {"core.weekday.narrow.mon", {u"M", u"月", u"一", u"一", u"M", u"L", u"월", u"P", u"L", u"M", u"П", u"L"}},
    {"core.weekday.narrow.sat", {u"S", u"土", u"六", u"六", u"S", u"S", u"토", u"C", u"S", u"L", u"С", u"S"}},
    {"core.weekday.narrow.sun", {u"S", u"日", u"日", u"日", u"S", u"D", u"일", u"P", u"D", u"S", u"В", u"D"}},
    {"core.weekday.narrow.thu", {u"T", u"木", u"四", u"四", u"D", u"J", u"목", u"P", u"G", u"T", u"Ч", u"J"}},
    {"core.weekday.narrow.tue", {u"T", u"火", u"二", u"二", u"D", u"M", u"화", u"S", u"M", u"T", u"В", u"M"}},
    {"core.weekday.narrow.wed", {u"W", u"水", u"三", u"三", u"M", u"M", u"수", u"Ç", u"M", u"O", u"С", u"X"}},
    {"core.window.close", {
        u"Close", u"閉じる", u"关闭", u"關閉", u"Schließen", u"Fermer", u"닫기", u"Kapat", u"Chiudi", u"Stäng",
        u"Закрыть", u"Cerrar"}},
    {"core.window.maximize", {
        u"Maximize", u"最大化", u"最大化", u"最大化", u"Maximieren", u"Agrandir", u"최대화", u"Ekranı kapla",
        u"Ingrandisci", u"Maximera", u"Развернуть", u"Maximizar"}},
    {"core.window.minimize", {
        u"Minimize", u"最小化", u"最小化", u"最小化", u"Minimieren", u"Réduire", u"최소화", u"Simge durumuna küçült",
        u"Riduci a icona", u"Minimera", u"Свернуть", u"Minimizar"}},
    {"core.window.restore", {
        u"Restore down", u"元のサイズに戻す", u"向下还原", u"還原", u"Verkleinern", u"Restaurer",
        u"이전 크기로 복원", u"Önceki boyuta getir", u"Ripristina giù", u"Återställ nedåt", u"Свернуть в окно",
        u"Restaurar"}},
};
// clang-format on

using Table = QHash<QString, QString>;

// language code -> key -> text, built once.
const QHash<QString, Table> &tables()
{
    // The initializer of a local static runs once, even when several threads arrive together; the
    // others wait for it. From then on the hash is only read, so lookups take no lock.
    static const QHash<QString, Table> built = [] {
        QHash<QString, Table> out;
        for (const Row &row : kRows) {
            // Made once per row, so the inserts below share one string buffer for the key instead
            // of each allocating their own.
            const QString key = QString::fromLatin1(row.key);
            // operator[] creates the table of a code at the first row and finds it at later ones.
            // Each code therefore ends up with the same set of keys. fromUtf16 reads up to the
            // terminating zero.
            for (int i = 0; i < kLanguageCount; ++i)
                out[QString::fromLatin1(kCodes[i])].insert(key, QString::fromUtf16(row.texts[i]));
        }
        return out;
    }();
    return built;
}

// Writes a value as it appears in a message. It serves placeholders, the "#" of a plural form and
// the "=N" selectors, and the last of these depend on its exact output: 3.0 must give "3" for the
// selector "=3" to match. Numbers get neither grouping nor the decimal comma of a language.
QString textForm(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Plain decimal, never an exponent: 3 → "3", 0.1 → "0.1".
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    // Whole numbers and strings take QVariant's own conversion. A type that has no conversion to
    // text gives an empty string, so its placeholder disappears from the message.
    default:
        return value.toString();
    }
}

// One "{name, plural, ...}" block read from `from` (at its "{"): the name,
// the forms by selector and the index after its closing "}".
struct PluralBlock {
    // Compared with the argument names exactly, upper and lower case kept apart.
    QString name;
    // Kept in the order written. When a selector occurs twice, the search in
    // selectLocalizedPlurals stops at the first one.
    QList<std::pair<QString, QString>> forms;
    // Stays -1 until the closing brace is found. readPluralBlock returns a block only after
    // setting it, so a caller can use it as an index into the text.
    qsizetype end = -1;
};

// Accepts the same names as the placeholder pattern in formatLocalizedMessage: an ASCII letter,
// then letters, digits or underscores. "item_2" is a name; "2items" and "_x" are not. Keep the two
// in step, or a name could work as a placeholder and fail in a plural block.
bool isPluralNameChar(QChar c, bool first)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (!first && ((c >= u'0' && c <= u'9') || c == u'_'));
}

// Moves one index forward through the text and gives up with nullopt at the first thing that does
// not fit. For "{n, plural, one {# day} other {# days}}" read from 0, the name is "n", the forms
// are "one" with "# day" and "other" with "# days", and end is 39, the length of the text.
std::optional<PluralBlock> readPluralBlock(const QString &text, qsizetype from)
{
    // Steps over the opening brace without testing it, so `from` must be the index of one.
    qsizetype i = from + 1;
    // May stop at the end of the text, which is why the reads of text.at(i) after it test the size
    // first.
    const auto skipBlanks = [&] {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
    };
    PluralBlock block;
    skipBlanks();
    const qsizetype nameStart = i;
    while (i < text.size() && isPluralNameChar(text.at(i), i == nameStart))
        ++i;
    block.name = text.mid(nameStart, i - nameStart);
    skipBlanks();
    // A plain placeholder such as "{count}" leaves here, as its name is followed by a brace and
    // not by a comma.
    if (block.name.isEmpty() || i >= text.size() || text.at(i) != u',')
        return std::nullopt;
    ++i;
    skipBlanks();
    // Close to the end of the text, mid gives a shorter view that simply does not match, so no
    // length test is needed.
    if (QStringView(text).mid(i, 6) != u"plural")
        return std::nullopt;
    i += 6;
    skipBlanks();
    // The comma is required right after the word and optional blanks, which turns down longer
    // words such as "plurals".
    if (i >= text.size() || text.at(i) != u',')
        return std::nullopt;
    ++i;
    // Each turn reads one selector with its form, or ends the block. The loop is left only through
    // a return, and each turn that goes on has moved `i` forward.
    while (true) {
        skipBlanks();
        if (i >= text.size())
            return std::nullopt;
        // This brace closes the block itself, because the braces of the forms are used up below. A
        // block without a single form is turned down.
        if (text.at(i) == u'}') {
            block.end = i + 1;
            return block.forms.isEmpty() ? std::nullopt : std::optional<PluralBlock>(block);
        }
        const qsizetype selectorStart = i;
        // A selector runs to the next blank or brace, so "=0{none}" reads the same as "=0 {none}".
        // Other characters, a comma or colon included, become part of it.
        while (i < text.size() && !text.at(i).isSpace() && text.at(i) != u'{' && text.at(i) != u'}')
            ++i;
        const QString selector = text.mid(selectorStart, i - selectorStart);
        skipBlanks();
        // The form has to follow its selector directly. With "offset:1 one {...}" the selector
        // would be "offset:1" and the next character an "o", so the whole block is turned down.
        if (selector.isEmpty() || i >= text.size() || text.at(i) != u'{')
            return std::nullopt;
        // The first character read is the form's opening brace, which raises the depth to 1. A
        // "{name}" inside raises it to 2 and brings it back to 1, and the brace that reaches 0
        // ends the form. Quote marks have no special meaning, so braces within a form must come in
        // pairs.
        int depth = 0;
        const qsizetype formStart = i + 1;
        for (; i < text.size(); ++i) {
            if (text.at(i) == u'{')
                ++depth;
            else if (text.at(i) == u'}' && --depth == 0)
                break;
        }
        // The text ended before the form was closed.
        if (i >= text.size())
            return std::nullopt;
        // Takes what lies between the outer braces. In the example above the first form starts at
        // 17 and its closing brace is at 22, which gives the five characters "# day".
        block.forms.append({selector, text.mid(formStart, i - formStart)});
        // Steps over the closing brace of the form; otherwise the next turn would take it for the
        // end of the block.
        ++i;
    }
}

// The plural rules' keyword for a number ("one", "few", ...), "other" when ICU has none.
QString pluralKeyword(const QString &languageCode, double number)
{
    // The keyword depends on the language as well as the number. English has "one" for 1 and
    // "other" for 0 and 2; Russian has "one" for 1, "few" for 2 and "many" for 5; Japanese has
    // "other" throughout.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(languageCode.toStdString(), status);
    // "other" is also the last selector that selectLocalizedPlurals tries, so a failure in ICU
    // costs only the finer choice. An exact "=1" form is still preferred.
    if (U_FAILURE(status))
        return QStringLiteral("other");
    // forLocale hands the new object to its caller, hence the unique_ptr. The rules are made again
    // on each call.
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    if (U_FAILURE(status) || !rules)
        return QStringLiteral("other");
    const icu::UnicodeString keyword = rules->select(number);
    // The buffer need not end in a zero, so the length is passed along. QString copies the
    // characters, which it must do before `keyword` is destroyed on return. The cast works because
    // both sides hold UTF-16 units of 16 bits.
    return QString(reinterpret_cast<const QChar *>(keyword.getBuffer()), keyword.length());
}

} // namespace

// Replaces each plural block by the form that suits its number. With n = 1, "in {n, plural, one {#
// day} other {# days}}" becomes "in 1 day" in English, and with n = 3 "in 3 days". A block stays
// as written when it cannot be read, when its argument is missing or not a number, or when no form
// fits.
QString selectLocalizedPlurals(const QString &templateText, const MessageArgs &args, const QString &languageCode)
{
    // A quick way out for the usual template. Finding the word elsewhere in a sentence does no
    // harm, as readPluralBlock then decides.
    if (args.isEmpty() || !templateText.contains(u"plural"))
        return templateText;
    QString out;
    // The template is already in `out` up to this index. Text is copied only when a block is
    // replaced, so a block that is passed over travels along with the next copy.
    qsizetype last = 0;
    // Visits the braces one after another. After a block that is passed over, the search goes on
    // just behind its opening brace, so a readable block nested inside it can still be replaced.
    for (qsizetype at = templateText.indexOf(u'{'); at >= 0; at = templateText.indexOf(u'{', at + 1)) {
        if (at < last)
            continue;
        const std::optional<PluralBlock> block = readPluralBlock(templateText, at);
        if (!block)
            continue;
        const auto value = args.constFind(block->name);
        bool isNumber = false;
        const double number = value != args.constEnd() ? value->toDouble(&isNumber) : 0.0;
        if (!isNumber)
            continue;
        // Makes "=0" for 0 and "=2.5" for 2.5. This lets a template word one number specially, for
        // example "=0 {No days}", although the English rules put 0 under "other".
        const QString exact = QLatin1Char('=') + textForm(QVariant(number));
        const QString keyword = pluralKeyword(languageCode, number);
        // Points into block->forms, so it may be used only within this turn of the loop.
        const QString *chosen = nullptr;
        // The exact number goes before the keyword, and "other" comes last. For 1 in English with
        // the forms "=0", "one" and "other", "=1" finds nothing and "one" is taken; for 0, "=0" is
        // found at once.
        for (const QString &wanted : {exact, keyword, QStringLiteral("other")}) {
            for (const auto &[selector, form] : block->forms)
                if (selector == wanted) {
                    chosen = &form;
                    break;
                }
            if (chosen)
                break;
        }
        // Happens only when the block has no "other" form and neither the number nor its keyword
        // is listed.
        if (!chosen)
            continue;
        // Brings over the text between the previous replaced block and this one, including blocks
        // that were passed over.
        out.append(QStringView(templateText).mid(last, at - last));
        // Works on a copy, since the form belongs to the constant block. Each "#" in the form
        // becomes the number, while a "#" elsewhere in the template stays. A "{name}" in the form
        // is left for formatLocalizedMessage.
        out.append(QString(*chosen).replace(u'#', textForm(QVariant(number))));
        last = block->end;
        // The loop adds one, so the search resumes exactly at block->end. The form just inserted
        // is not searched.
        at = block->end - 1;
    }
    // A replaced block ends at an index above 0, so 0 means that `out` is still empty and the
    // template holds the answer.
    if (last == 0)
        return templateText;
    out.append(QStringView(templateText).mid(last));
    return out;
}

// Fills "{name}" placeholders from the arguments. For "Noch {count} Tage" with count = 3, the
// match covers 5 to 12: "Noch " is copied, "3" is appended, `last` becomes 12 and " Tage" follows
// after the loop, which gives "Noch 3 Tage".
QString formatLocalizedMessage(const QString &templateText, const MessageArgs &args)
{
    if (args.isEmpty())
        return templateText;
    // Compiled once for all calls. A blank or comma within the braces prevents a match, so the
    // head of a plural block is not touched, though a "{name}" inside one of its forms would be.
    static const QRegularExpression placeholder(QStringLiteral("\\{([a-zA-Z][a-zA-Z0-9_]*)\\}"));
    QString out;
    out.reserve(templateText.size());
    qsizetype last = 0;
    auto it = placeholder.globalMatch(templateText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append(QStringView(templateText).mid(last, m.capturedStart() - last));
        const auto value = args.constFind(m.captured(1));
        // A name without an argument keeps its braces, so a missing value shows in the text
        // instead of leaving a gap.
        if (value != args.constEnd())
            out.append(textForm(*value));
        else
            out.append(m.capturedView());
        // The search runs over the template and not over `out`. A value that itself contains
        // "{date}" is therefore shown as it is and not filled in again.
        last = m.capturedEnd();
    }
    out.append(QStringView(templateText).mid(last));
    return out;
}

// Reduces a locale tag to the code of a table. "zh_TW" and "zh-Hant-HK" give "zh-Hant", "zh-CN"
// gives "zh-Hans" and "en_US" gives "en". The codes in kCodes come back unchanged, so a code can
// be passed where a tag is expected. The result need not have a table: "pt-BR" gives "pt", and
// text() deals with that.
QString LocalizedMessages::languageOfTag(QStringView localeTag)
{
    // One separator and one case, so that the tests below need a single spelling. The Chinese
    // results are written out as literals because the lookup in tables() is case-sensitive.
    const QString tag = localeTag.toString().replace(u'_', u'-').toLower();
    if (tag.startsWith(u"zh")) {
        if (tag.contains(u"hant"))
            return QStringLiteral("zh-Hant");
        // A region counts only at the end of the tag, with its dash, so the same letters elsewhere
        // do not match.
        if (tag.endsWith(u"-tw") || tag.endsWith(u"-hk") || tag.endsWith(u"-mo"))
            return QStringLiteral("zh-Hant");
        return QStringLiteral("zh-Hans");
    }
    // Only the part before the first dash is kept; script and region make no difference for the
    // other languages. An empty tag stays empty and leads to English.
    const qsizetype dash = tag.indexOf(u'-');
    return dash < 0 ? tag : tag.left(dash);
}

// Looks in the table of the tag's language, then in English, and gives the key itself when neither
// has it. Plural blocks are not resolved here, because only formatLocalizedMessage runs on the
// text found.
QString LocalizedMessages::text(QStringView localeTag, const QString &key, const MessageArgs &args)
{
    const auto &all = tables();
    const QString language = languageOfTag(localeTag);
    QString found;
    // Kept apart from `found` because an entry with empty text still counts as present and must
    // not lead to English.
    bool have = false;
    if (auto table = all.constFind(language); table != all.constEnd()) {
        if (auto t = table->constFind(key); t != table->constEnd()) {
            found = *t;
            have = true;
        }
    }
    if (!have) {
        // On a constant hash, [] inserts nothing and returns the table by value. The copy shares
        // its data, and the reference keeps it alive to the end of the block.
        const Table &english = all[QStringLiteral("en")];
        // The second argument is the default, so an unknown key is shown as its own name.
        found = english.value(key, key);
    }
    return formatLocalizedMessage(found, args);
}

// The codes in the order of kCodes. LanguageService takes its selectable languages and the names
// of its table files from this list, so the order here is also the order offered there.
const QStringList &LocalizedMessages::languageCodes()
{
    static const QStringList codes = [] {
        QStringList out;
        for (const char *c : kCodes)
            out << QString::fromLatin1(c);
        return out;
    }();
    return codes;
}

// Reads kRows directly, so it does not build the tables. The result is sorted because the order of
// the rows is not a promise to callers.
QStringList LocalizedMessages::keys()
{
    QStringList out;
    for (const Row &row : kRows)
        out << QString::fromLatin1(row.key);
    std::sort(out.begin(), out.end());
    return out;
}

// The stored text with its placeholders unfilled and without the fallback to English. The code
// must be exact: "zh-Hant" works, "zh-TW" does not. An unknown code or key gives an empty string,
// and failureMessage uses that to test whether a message is a known key.
QString LocalizedMessages::raw(const QString &languageCode, const QString &key)
{
    // value() gives an empty table for an unknown code, so the second lookup needs no test before
    // it.
    return tables().value(languageCode).value(key);
}

// Builds the tables ahead of time, so that the first lookup does not have to. Further calls find
// them built and do nothing.
void LocalizedMessages::prepare() { (void)tables(); }
