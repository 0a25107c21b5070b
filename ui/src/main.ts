import { createApp } from 'vue'
import { createPinia } from 'pinia'
import 'animate.css'
import './style.css'
import App from './App.vue'
import { i18n } from './i18n'
import { connectDefaultCarrier } from './shell'
import { keepSelectTitlesOff } from './select_titles'

connectDefaultCarrier()
keepSelectTitlesOff(document.body)
createApp(App).use(createPinia()).use(i18n).mount('#app')
