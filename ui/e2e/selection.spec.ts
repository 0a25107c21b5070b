// Text selection: the page's own texts cannot be selected, but an editable field selects its
// text with the keyboard and the mouse, so that what the user types next replaces it.
import type { Locator, Page } from '@playwright/test'
import { test, expect, called } from './fixture'
import { KEYBOARD, connect, headerButton } from './devices'
import { connectFromList, scriptDevice } from './connect'
import type { FakeShell } from '../tests/support/fake'

test.use({ viewport: { width: 1200, height: 750 } })

/** Selects all the text of a field as the user would. */
const SELECT: Record<string, (page: Page, field: Locator) => Promise<void>> = {
  'Ctrl+A': async (page, field) => {
    await field.click()
    await page.keyboard.press('Control+A')
  },
  'a drag of the mouse': async (page, field) => {
    const box = (await field.boundingBox())!
    await page.mouse.move(box.x + box.width - 2, box.y + box.height - 2)
    await page.mouse.down()
    await page.mouse.move(box.x + 2, box.y + 2, { steps: 5 })
    await page.mouse.up()
  },
}

type Case = {
  /** Shows the field with a text of its own and answers it. */
  show: (page: Page, shell: FakeShell, open: () => Promise<void>) => Promise<Locator>
  typed: string
  /** Waits until the device (the fake shell) has what the field sends and answers it. */
  received: (page: Page, shell: FakeShell) => Promise<unknown>
  want: unknown
}

const DEBOUNCE = 'the keyboard\'s "Debounce time" holding 15'
const RAW = "the keypad's raw configuration editor"
const CASES: Record<string, Case> = {
  [DEBOUNCE]: {
    show: async (page, shell, open) => {
      await connect(page, shell, open, KEYBOARD)
      const field = page.locator('[data-field="jitters_elimination_time"] input')
      await field.fill('15')
      await field.blur()
      await expect(field).toHaveValue('15')
      return field
    },
    typed: '7',
    received: async (page, shell) => {
      await page.locator('[data-field="jitters_elimination_time"] input').blur()
      await headerButton(page, 'Sync').click()
      await called(shell, 'set_key_config_kb')
      // Page units are an eighth of the device's.
      return (shell.argsOf('set_key_config_kb')[0].config as { jitters_elimination_time: number })
        .jitters_elimination_time
    },
    want: 7 * 8,
  },
  [RAW]: {
    show: async (page, shell, open) => {
      scriptDevice(shell, '4k', { check_raw_config_4k: true })
      await connectFromList(page, shell, open, true)
      const editor = page.locator('[data-test=raw-config] textarea')
      await expect(editor).toHaveValue('[key]\njitters_elimination_time = 40\n')
      return editor
    },
    typed: '[key]',
    received: async (page, shell) => {
      await expect.poll(() => shell.argsOf('check_raw_config_4k').at(-1)).toEqual({ config: '[key]' })
      return page.locator('[data-test=raw-config] textarea').inputValue()
    },
    want: '[key]',
  },
}

for (const [name, how] of [
  [DEBOUNCE, 'Ctrl+A'],
  [RAW, 'Ctrl+A'],
  [RAW, 'a drag of the mouse'],
] as const) {
  const c = CASES[name]
  const select = SELECT[how]
  test(`${name}: ${how} selects its text, and typing replaces it`, async ({ page, shell, open }) => {
    const field = await c.show(page, shell, open)
    await select(page, field)
    expect(await field.evaluate((e: HTMLInputElement) => e.value.slice(e.selectionStart!, e.selectionEnd!))).toBe(
      await field.inputValue(),
    )
    await page.keyboard.type(c.typed)
    await expect(field).toHaveValue(c.typed)
    expect(await c.received(page, shell)).toEqual(c.want)
  })
}

test("the page's own texts are not selected by Ctrl+A or a drag across them", async ({ page, shell, open }) => {
  await connect(page, shell, open, KEYBOARD)
  const selected = () => page.evaluate(() => document.getSelection()?.toString() ?? '')
  await page.getByTestId('kb-modes').click()
  await page.keyboard.press('Control+A')
  expect(await selected()).toBe('')
  const box = (await page.getByTestId('kb-modes').boundingBox())!
  await page.mouse.move(box.x + 4, box.y + 4)
  await page.mouse.down()
  await page.mouse.move(box.x + box.width - 4, box.y + box.height - 4, { steps: 5 })
  await page.mouse.up()
  expect(await selected()).toBe('')
})
