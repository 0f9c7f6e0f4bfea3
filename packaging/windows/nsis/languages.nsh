; The installer's own texts in English and Japanese; NSIS shows the ones of the user's
; display language. Kept apart from the template so that it is read as UTF-8.

; Explorer's verbs: the same words whatever the language of Windows.
!define VERB_SEAL "QUORB Encryptorで暗号化"
!define VERB_UNSEAL "QUORB Encryptorで復号"
!define VERB_HISTORY "Tallyglassで履歴を表示"

LangString SEC_PROGRAMS ${LANG_ENGLISH} "QUORB Encryptor and Tallyglass"
LangString SEC_PROGRAMS ${LANG_JAPANESE} "QUORB Encryptor と Tallyglass"
LangString SEC_SEAL_VERB ${LANG_ENGLISH} "Explorer: ${VERB_SEAL} on every file"
LangString SEC_SEAL_VERB ${LANG_JAPANESE} "エクスプローラー: すべてのファイルに「${VERB_SEAL}」"
LangString SEC_PNG_VERBS ${LANG_ENGLISH} "Explorer: ${VERB_UNSEAL} and ${VERB_HISTORY} on PNG images"
LangString SEC_PNG_VERBS ${LANG_JAPANESE} "エクスプローラー: PNG 画像に「${VERB_UNSEAL}」と「${VERB_HISTORY}」"
LangString SEC_SEND_TO ${LANG_ENGLISH} "Explorer: QUORB Encryptor in Send to"
LangString SEC_SEND_TO ${LANG_JAPANESE} "エクスプローラー: 「送る」に QUORB Encryptor"
LangString SEC_OPEN_WITH ${LANG_ENGLISH} "Open with for PNG images"
LangString SEC_OPEN_WITH ${LANG_JAPANESE} "PNG 画像の「プログラムから開く」"
LangString SEC_PATH ${LANG_ENGLISH} "Command line in every console (PATH)"
LangString SEC_PATH ${LANG_JAPANESE} "すべてのコンソールでコマンドライン (PATH)"
LangString SEC_REMOVE_SETTINGS ${LANG_ENGLISH} "Also remove my settings"
LangString SEC_REMOVE_SETTINGS ${LANG_JAPANESE} "設定も削除する"
