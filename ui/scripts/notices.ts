// The notices of the npm packages the built page bundles, as paragraphs of a machine-readable
// Debian copyright file (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/).
// rollup-plugin-license hands over exactly the packages whose modules ended up in the bundle;
// this turns each into a Files paragraph with its copyright lines and its licence's full text.
import type { Plugin } from 'vite'
import license, { type Dependency } from 'rollup-plugin-license'

// SPDX names as the copyright format spells them where it differs.
const dep5Names: Record<string, string> = {
  MIT: 'Expat',
  'BSD-2-Clause': 'BSD-2-clause',
  'BSD-3-Clause': 'BSD-3-clause',
}

function licenseName(spdx: string | null): string {
  if (!spdx) return 'unknown'
  return spdx
    .replace(/[()]/g, '')
    .split(/\s+(OR|AND)\s+/)
    .map((part) => (part === 'OR' ? 'or' : part === 'AND' ? 'and' : (dep5Names[part] ?? part)))
    .join(' ')
}

// Licences whose full text every Debian system has in /usr/share/common-licenses: the
// copyright file names the file instead of repeating the text.
const commonLicenses: Record<string, string> = {
  'Apache-2.0': 'Apache-2.0',
  'CC0-1.0': 'CC0-1.0',
  'MPL-2.0': 'MPL-2.0',
  'LGPL-2.1-only': 'LGPL-2.1',
  'LGPL-3.0-only': 'LGPL-3',
  'GPL-2.0-only': 'GPL-2',
  'GPL-3.0-only': 'GPL-3',
}

function licenseText(dep: Dependency): string | null {
  const common = dep.license ? commonLicenses[dep.license] : undefined
  if (common) return `On Debian systems, the full text of this licence is in\n/usr/share/common-licenses/${common}.`
  return dep.licenseText
}

// A multi-line field's continuation lines: one space in front, an empty line as " .".
function continuation(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .trim()
    .split('\n')
    .map((line) => (line.trim() === '' ? ' .' : ` ${line.replace(/\t/g, '  ').trimEnd()}`))
    .join('\n')
}

function copyrightLines(dep: Dependency): string[] {
  const lines = (dep.licenseText ?? '')
    .split(/\r?\n/)
    .map((line) => line.trim())
    // A copyright statement, not a licence's sentence about copyright ("copyright license to
    // reproduce", "Copyright and related rights", "(c) You must retain").
    .filter(
      (line) =>
        /^(copyright\b|\(c\)\s*\d|©)/i.test(line) &&
        !/^copyright\s+(notice|holders?|owners?|license|and|statement|law)\b/i.test(line),
    )
    .map((line) => line.replace(/^copyright\s*(\(c\)|©)?\s*/i, '').trim())
    .filter((line) => line !== '')
  if (lines.length > 0) return [...new Set(lines)]
  return [dep.author?.name ?? `the authors of ${dep.name}`]
}

export function dep5Notices(dependencies: Dependency[]): string {
  const sorted = [...dependencies].sort((a, b) => (a.name ?? '').localeCompare(b.name ?? ''))
  const paragraphs = sorted.map((dep) => {
    const text = licenseText(dep)
    const fields = [
      `Files: ui/node_modules/${dep.name}/*`,
      `Copyright: ${copyrightLines(dep).join('\n ')}`,
      text ? `License: ${licenseName(dep.license)}\n${continuation(text)}` : `License: ${licenseName(dep.license)}`,
      `Comment: ${dep.name} ${dep.version}, bundled in the page that the program embeds.`,
    ]
    if (dep.noticeText) fields.push(continuation(dep.noticeText))
    return fields.join('\n')
  })
  return paragraphs.join('\n\n') + '\n'
}

// rollup-plugin-license reads the packages of the script modules that left code in a chunk;
// a style sheet imported from a package (animate.css) leaves none there, as its rules go to
// app.css, so its modules are handed to the same plugin by a second one.
export function noticesPlugins(file: string): Plugin[] {
  const notices = license({ thirdParty: { includePrivate: false, output: { file, template: dep5Notices } } })
  const styleSheets: Plugin = {
    name: 'kestrin-style-sheet-notices',
    renderChunk(_code, chunk) {
      const sheets = Object.keys(chunk.modules).filter((id) => /[\\/]node_modules[\\/].*\.css$/.test(id))
      if (sheets.length === 0) return null
      const modules = Object.fromEntries(sheets.map((id) => [id, { renderedLength: 1 }]))
      const renderChunk = notices.renderChunk as (code: string, chunk: object, options: object) => unknown
      renderChunk.call(this, '', { modules }, { sourcemap: false })
      return null
    },
  }
  return [notices as Plugin, styleSheets]
}
