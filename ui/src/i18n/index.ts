// The message tables, compiled at build time (no run-time message compiler).
import { createI18n } from 'vue-i18n'
import zh from './zh.json'
import en from './en.json'
import ja from './ja.json'
import ko from './ko.json'
import zhHant from './zhHant.json'
import { LANGUAGES, type Lang } from './languages'
export { LANGUAGES, LANGUAGE_TAGS, type Lang } from './languages'

export function isLang(code: unknown): code is Lang {
  return typeof code === 'string' && (LANGUAGES as readonly string[]).includes(code)
}

export const i18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'zh',
  messages: { zh, en, ja, ko, zhHant },
  missingWarn: false,
  fallbackWarn: false,
})

export type Translate = (key: string, named?: Record<string, unknown>) => string

/** Whether a key has a message in the current language or the fallback. */
export function hasMessage(key: string): boolean {
  const g = i18n.global
  return g.te(key, g.locale.value) || g.te(key, 'zh')
}

/** Translates with the page's current language (for code outside components). */
export const t: Translate = (key, named) => (named ? i18n.global.t(key, named) : i18n.global.t(key))
