// The notices of the npm packages the built page bundles, as paragraphs of a machine-readable
// Debian copyright file (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/).
// rollup-plugin-license hands over exactly the packages whose modules ended up in the bundle;
// this turns each into a Files paragraph with its copyright lines and its licence's full text.
// The Files field names the installed copies whose modules were bundled: npm nests a copy of
// another version under the package that needs it (node_modules/vue/node_modules/@vue/shared),
// and the copy at the top of node_modules can be another version than the bundled one.
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import type { Plugin } from 'vite'
import license, { type Dependency } from 'rollup-plugin-license'

const uiDir = fileURLToPath(new URL('..', import.meta.url))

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

// The installed copies of the bundled packages: "name@version" to their folders, relative
// to ui/.
export type BundledCopies = Map<string, Set<string>>

// The folder of the installed package that holds a module: the last node_modules/NAME or
// node_modules/@SCOPE/NAME of its path, which is where the bundler resolved the import.
function packageDir(id: string): string | null {
  const match = /^(.*[\\/]node_modules[\\/](?:@[^\\/]+[\\/])?[^\\/]+)[\\/]/.exec(id.replace(/^\0/, ''))
  return match ? match[1] : null
}

function addCopy(copies: BundledCopies, id: string): void {
  const dir = packageDir(id)
  if (!dir) return
  const { name, version } = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8')) as {
    name: string
    version: string
  }
  const key = `${name}@${version}`
  const folders = copies.get(key) ?? new Set<string>()
  folders.add(path.relative(uiDir, dir).split(path.sep).join('/'))
  copies.set(key, folders)
}

function filesField(dep: Dependency, copies: BundledCopies): string {
  const folders = [...(copies.get(`${dep.name}@${dep.version}`) ?? [`node_modules/${dep.name}`])].sort()
  return `Files: ${folders.map((folder) => `ui/${folder}/*`).join('\n ')}`
}

export function dep5Notices(dependencies: Dependency[], copies: BundledCopies = new Map()): string {
  const sorted = [...dependencies].sort(
    (a, b) => (a.name ?? '').localeCompare(b.name ?? '') || (a.version ?? '').localeCompare(b.version ?? ''),
  )
  const paragraphs = sorted.map((dep) => {
    const text = licenseText(dep)
    const fields = [
      filesField(dep, copies),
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
// Every version of a package that left code in the page gets its notice; the modules that
// rollup-plugin-license reads (code rendered into a chunk, and the style sheets) tell which
// installed copies they came from.
export function noticesPlugins(file: string): Plugin[] {
  const copies: BundledCopies = new Map()
  const notices = license({
    thirdParty: {
      includePrivate: false,
      multipleVersions: true,
      output: { file, template: (dependencies) => dep5Notices(dependencies, copies) },
    },
  })
  const styleSheets: Plugin = {
    name: 'kestrin-style-sheet-notices',
    renderChunk(_code, chunk) {
      for (const [id, module] of Object.entries(chunk.modules)) {
        if (module.renderedLength > 0) addCopy(copies, id)
      }
      const sheets = Object.keys(chunk.modules).filter((id) => /[\\/]node_modules[\\/].*\.css$/.test(id))
      for (const id of sheets) addCopy(copies, id)
      if (sheets.length === 0) return null
      const modules = Object.fromEntries(sheets.map((id) => [id, { renderedLength: 1 }]))
      const renderChunk = notices.renderChunk as (code: string, chunk: object, options: object) => unknown
      renderChunk.call(this, '', { modules }, { sourcemap: false })
      return null
    },
  }
  return [notices as Plugin, styleSheets]
}
