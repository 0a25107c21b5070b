// Locators and mouse actions on the page, shared by the browser tests (fake shell) and
// the journeys (command harness).
import { expect, type Locator, type Page } from '@playwright/test'

/** Waits until a modal or a dialog has finished growing in. A click aimed at one of its
 *  buttons while it still grows lands where the button was when it was aimed, which can be
 *  beside it by then, and presses nothing. */
export async function grownIn(overlay: Locator): Promise<void> {
  await expect(overlay).toBeVisible()
  await expect(overlay).not.toHaveClass(/fade-in-scale-up-transition-enter/)
}

/** Opens the keyboard's preset manager; answers it once it has grown in. */
export async function openPresets(page: Page): Promise<Locator> {
  await page.getByTestId('open-presets').click()
  const manager = page.getByTestId('preset-manager')
  await grownIn(manager)
  return manager
}

/** The status pill. */
export const pill = (page: Page) => page.locator('[data-test=pill]')

/** A button of the header bar by its English label. */
export const headerButton = (page: Page, label: string) =>
  page.locator('.n-layout-header').getByRole('button', { name: label, exact: true })

/** Key `i` of the 64-key board. */
export const boardKey = (page: Page, i: number) => page.locator(`[data-board-key="${i}"]`)

/** The label shown on board key `i`. */
export const label = (page: Page, i: number) => boardKey(page, i).locator('[data-label]').getAttribute('data-label')

/** Drags a catalogue entry of `group` onto board key `key` with the real mouse. */
export async function drag(page: Page, group: string, option: string, key: number): Promise<void> {
  const item = page.locator(`[data-option="${option}"]`)
  if (!(await item.isVisible())) {
    await page.locator(`[data-group="${group}"] .n-collapse-item__header`).first().click()
    // The group opens while the one open before closes, and the list scrolls as both move:
    // an option pressed before both have finished may have moved from under the pointer.
    await expect(page.locator('[class*="fade-in-height-expand-transition-"]')).toHaveCount(0)
  }
  await page.locator(`[data-option="${option}"]`).hover()
  await page.mouse.down()
  const box = (await boardKey(page, key).boundingBox())!
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 8 })
  await page.mouse.up()
}
