// The page's languages, by the code of their message table.
export const LANGUAGES = ['zh', 'en', 'ja', 'ko', 'zhHant'] as const
export type Lang = (typeof LANGUAGES)[number]

/** The language tag of each table, as the page's `lang` attribute gives it to the browser,
 *  which picks the fonts and the line breaking of that language by it. */
export const LANGUAGE_TAGS: Record<Lang, string> = { zh: 'zh-Hans', en: 'en', ja: 'ja', ko: 'ko', zhHant: 'zh-Hant' }
