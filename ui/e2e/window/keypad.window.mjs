// The keypad journey in the real window: a 4-key keypad plugged in is listed, connects
// and shows its page; the wire holds the connection's requests; the keyboard then takes
// the window to 1200 x 750. Screenshots of the device list, the keypad page and the
// keyboard page are kept in the output folder; a failure keeps a screenshot and the
// control transcript there too.
//
//   node keypad.window.mjs   (under xvfb-run -a and dbus-run-session)
// Environment: KESTRIN_SIM_APP (the program), KESTRIN_WINDOW_OUT (the output folder).
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { WindowApp } from './app.mjs'
import { ID, packets, requestIds } from '../journeys/wire.mjs'

const app = process.env.KESTRIN_SIM_APP ?? '../../../build/bin/kestrin-configurator-sim'
const out = process.env.KESTRIN_WINDOW_OUT ?? 'window-results'
mkdirSync(out, { recursive: true })

const w = await WindowApp.start({ app, args: ['--read-limit-ms', '300'] })
let step = 'start'
try {
  step = 'start-up'
  await w.text('[data-test=pill]', 'Device not connected', 15_000)
  assert.deepEqual(await w.ok({ window: true }), { mapped: true, width: 800, height: 600 })

  step = 'device list'
  await w.ok({ plug: '4k', id: 'a' })
  await w.shown('[data-test=device]', 5000)
  await w.text('[data-test=version-tag]', 'v0.1.1')
  await w.screenshot(join(out, 'device-list.png'))
  await w.ok({ wire: 'a' })

  step = 'connect'
  await (await w.shown('[data-test=connect]')).click()
  await w.text('[data-test=pill]', 'Device connected, firmware version: 0.1.1')
  const sent = requestIds(packets(await w.ok({ wire: 'a' })))
  assert.deepEqual(sent.slice(0, 3), [ID.GetDeviceName, ID.GetFirmwareVersion, ID.GetStatus])
  assert.deepEqual(sent.slice(-2), [ID.GetKeyConfig, ID.GetLightConfig])
  await w.driver.sleep(300) // the view's entry transition
  await w.screenshot(join(out, 'keypad.png'))

  step = 'keyboard'
  await w.ok({ unplug: 'a' })
  await w.text('[data-test=pill]', 'Connection error, reason: Device not connected', 5000)
  await w.ok({ plug: 'kb', id: 'kb', version: '0.1.2' })
  await (await w.shown('[data-test=connect]', 5000)).click()
  await w.text('[data-test=pill]', 'Device connected, firmware version: 0.1.2', 10_000)
  await w.driver.wait(async () => (await w.ok({ window: true })).width === 1200, 5000, 'window never 1200 wide')
  assert.deepEqual(await w.ok({ window: true }), { mapped: true, width: 1200, height: 750 })
  await w.driver.sleep(300)
  await w.screenshot(join(out, 'keyboard.png'))
  console.log('keypad journey in the real window: passed')
} catch (e) {
  console.error(`failed at ${step}:`, e)
  await w.screenshot(join(out, 'failure.png')).catch(() => undefined)
  writeFileSync(join(out, 'transcript.txt'), w.record())
  process.exitCode = 1
} finally {
  await w.stop()
}
